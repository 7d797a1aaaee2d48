# Front door for building, running and testing Scrivlet.
#   make run      build and start scrivlet on the demo art in examples/
#   make test     build with AddressSanitizer + UBSan and run every test
#   make install  install scrivlet (PREFIX, default /usr/local)

PREFIX ?= /usr/local
BUILD := build
TEST_BUILD := build-test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
PACKAGES := cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev tmux libasound2

.PHONY: all deps build run test install clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    echo "Installing with sudo:$$missing"; \
	    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/scrivlet

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIVLET_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)

# Benchmarks, in a Release build of their own (build-bench/):
#   make bench    encoder benchmarks, then the converters timed against dd and cat (a few minutes at most)
#   make stress   kill -9 during conversions, a 1 GB input, a growing input (long; not part of CI)
BENCH_BUILD := build-bench

.PHONY: bench stress bench-build bench-clean

bench-build: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF -DSCRIVLET_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)

bench: bench-build
	bench/run_bench.sh $(BENCH_BUILD)

stress: bench-build
	bench/stress.sh $(BENCH_BUILD)

bench-clean:
	rm -rf $(BENCH_BUILD)
clean: bench-clean

# Fuzzing and ThreadSanitizer, each in a build of its own (build-fuzz/, build-tsan/):
#   make fuzz      the libFuzzer targets, FUZZ_SECONDS each (default 60), from the seeds in fuzz/corpus/
#                  (FUZZ_WORKERS parallel workers; FUZZ_MERGE=1 merges new coverage into the seeds)
#   make fuzz-ci   the same, 10 s each (CI)
#   make tsan      the tone and terminal tests under ThreadSanitizer (CI)
FUZZ_BUILD := build-fuzz
TSAN_BUILD := build-tsan
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
FUZZ_PACKAGES := clang libclang-rt-14-dev

.PHONY: fuzz fuzz-ci fuzz-build tsan hardening-clean

fuzz-build:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSCRIVLET_TESTS=OFF -DSCRIVLET_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

fuzz-ci: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) 10

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIVLET_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target terminal_tests tone_tests
	@# GCC 12's ThreadSanitizer cannot place its shadow memory under the high address randomisation of
	@# newer kernels; without randomisation (where setarch may turn it off) it always can.
	norandom=""; if setarch $$(uname -m) -R true 2>/dev/null; then norandom="setarch $$(uname -m) -R"; fi; \
	for t in terminal tone; do \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $$norandom $(TSAN_BUILD)/$${t}_tests || exit 1; \
	done

hardening-clean:
	rm -rf $(FUZZ_BUILD) $(TSAN_BUILD)
clean: hardening-clean
