# Front door for building, running and testing Scrivlet.
#   make            build scrivlet and scrivlet-convert (Release, in build/)
#   make run        build and start scrivlet on the demo art in examples/
#   make test       build with AddressSanitizer + UBSan and run every test (WERROR=1: warnings fail it)
#   make test-x11   the end-to-end tests in xterm and urxvt on a private virtual X server (not in make test)
#   make format     every C and C++ source in the house style (make format-check: CI)
#   make install    install both programs, their man pages and bash completion (PREFIX, default /usr/local; DESTDIR)
#   make uninstall  remove exactly the files the last make install put

PREFIX ?= /usr/local
BUILD := build
TEST_BUILD := build-test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages, by what needs them: building needs only BUILD_PACKAGES; every other list is
# installed by the targets that need it. A target's recipe starts with $(call deps,LIST...), which
# installs those of the build packages and of LIST that are missing (tools/need_packages.sh: as
# root, or with sudo; otherwise it prints the apt-get line and stops). A new target with packages
# of its own gives them a list here and names it in its deps call. Recommended packages are not
# installed, so a list names everything its targets use: git for the code map's test, which lists
# the tree; xfonts-base and fonts-dejavu-core, the fonts xterm and urxvt draw the program in (the
# fonts urxvt recommends add only glyphs the program never shows); llvm for llvm-symbolizer, which
# turns a fuzz target's crash report into file and line.
BUILD_PACKAGES := cmake ninja-build g++
TEST_PACKAGES := googletest libgtest-dev libgmock-dev tmux libasound2 ansilove python3-pil git
BENCH_PACKAGES := libbenchmark-dev tmux time
FUZZ_PACKAGES := clang libclang-rt-14-dev llvm
X11_PACKAGES := xvfb xterm rxvt-unicode xdotool xfonts-base fonts-dejavu-core
deps = @tools/need_packages.sh $(BUILD_PACKAGES) $(1)

# The tests' build: Debug with AddressSanitizer and UBSan. WERROR=1 (CI) makes every warning an
# error; without it a newer compiler's new warnings never stop a user's make test.
TEST_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIVLET_SANITIZE=ON -DSCRIVLET_WERROR=$(if $(filter 1,$(WERROR)),ON,OFF)

# `make deps` installs what `make test` needs (PACKAGES="..." to name other ones).
PACKAGES := $(BUILD_PACKAGES) $(TEST_PACKAGES)

.PHONY: all deps build run test test-x11 install uninstall install-check clean

all: build

deps:
	@tools/need_packages.sh $(PACKAGES)

build:
	$(call deps)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/scrivlet

test:
	$(call deps,$(TEST_PACKAGES))
	cmake -S . -B $(TEST_BUILD) $(TEST_CONFIG) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -LE x11

test-x11:
	$(call deps,$(TEST_PACKAGES) $(X11_PACKAGES))
	cmake -S . -B $(TEST_BUILD) $(TEST_CONFIG) >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -L x11

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# CMake's install run lists every file it put in $(BUILD)/install_manifest.txt (without DESTDIR,
# and without a line end after the last one).
uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then \
	  echo "Nothing to uninstall: $(BUILD)/install_manifest.txt is missing (no make install from this tree)."; \
	  exit 1; \
	fi
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  f="$(DESTDIR)$$f"; \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f -- "$$f" && echo "Removed $$f" || exit 1; fi; \
	done < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt

# make install into a scratch DESTDIR puts both programs, their man pages and their bash
# completion, and make uninstall leaves no file behind (CI). The manifest of a real make install
# is kept aside meanwhile.
install-check: build
	@dest=$$(mktemp -d) && manifest=$(BUILD)/install_manifest.txt && \
	if [ -f $$manifest ]; then mv $$manifest "$$dest.manifest"; fi && \
	trap 'rm -f $$manifest; if [ -f "$$dest.manifest" ]; then mv "$$dest.manifest" $$manifest; fi; rm -rf "$$dest"' EXIT && \
	$(MAKE) --no-print-directory install DESTDIR="$$dest" >/dev/null && \
	for f in bin/scrivlet bin/scrivlet-convert share/man/man1/scrivlet.1.gz share/man/man1/scrivlet-convert.1.gz \
	         share/bash-completion/completions/scrivlet share/bash-completion/completions/scrivlet-convert; do \
	  [ -f "$$dest$(PREFIX)/$$f" ] || { echo "install-check: make install did not put $(PREFIX)/$$f"; exit 1; }; \
	done && \
	$(MAKE) --no-print-directory uninstall DESTDIR="$$dest" >/dev/null && \
	left=$$(find "$$dest" -type f) && \
	if [ -n "$$left" ]; then echo "install-check: make uninstall left:"; echo "$$left"; exit 1; fi && \
	echo "install-check: make install put both programs, their man pages and completions; make uninstall removed them all"

clean:
	rm -rf $(BUILD) $(TEST_BUILD)

# The Debian package, in a build of its own (build-deb/) with Debian's hardening flags:
#   make deb        scrivlet_<version>_<arch>.deb here (install it with: sudo apt install ./scrivlet_*.deb)
#   make deb-check  lintian on it (no error allowed), then both programs run from its unpacked tree
DEB_BUILD := build-deb
DEB_PACKAGES := dpkg-dev file
LINT_PACKAGES := lintian

.PHONY: deb deb-check deb-clean

deb:
	$(call deps,$(DEB_PACKAGES))
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF \
	  -DSCRIVLET_DEB=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/scrivlet_*.deb
	cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	mv $(DEB_BUILD)/scrivlet_*.deb .
	@ls scrivlet_*.deb

deb-check: deb
	$(call deps,$(DEB_PACKAGES) $(LINT_PACKAGES))
	packaging/check_deb.sh $$(ls -t scrivlet_*.deb | head -n 1)

deb-clean:
	rm -rf $(DEB_BUILD)
clean: deb-clean

# The README's pictures, made again from a real run in tmux:
#   make pictures   docs/start-screen.png, docs/conversion.png, docs/demo-procedure.png and,
#                   with the Harbour runtime, docs/screen-form.png (tools/screenshots.sh)
PICTURE_PACKAGES := tmux python3-pil fonts-dejavu-core

.PHONY: pictures

pictures: build
	$(call deps,$(PICTURE_PACKAGES))
	tools/screenshots.sh $(BUILD) docs

# Benchmarks, in a Release build of their own (build-bench/):
#   make bench    encoder benchmarks, then the converters timed against dd, base64 and cp -r + sync,
#                 with the three disk-speed ratios and the peak RSS (about 45 s once built)
#   make stress   kill -9 during conversions and over an art pack, a 1 GB input, a growing input
#                 (about 65 s; not part of CI)
BENCH_BUILD := build-bench

.PHONY: bench stress bench-build bench-clean

bench-build:
	$(call deps)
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

.PHONY: fuzz fuzz-ci fuzz-build tsan hardening-clean

fuzz-build:
	$(call deps,$(FUZZ_PACKAGES))
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DSCRIVLET_TESTS=OFF -DSCRIVLET_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

fuzz-ci: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) 10

tsan:
	$(call deps,$(TEST_PACKAGES))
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

# The fault sweep and the runtime tests share one Release build of their own, build-checks/ (an
# ASan build refuses a preloaded library); each turns on its own part of it.
CHECKS_BUILD := build-checks

# The fault sweep: both programs run with each file-system call on the art and the output failed in
# turn by sweep/fault_shim.so, every run's ending checked (sweep/run_sweep.sh says how). CI runs it.
#   make sweep    SWEEP_JOBS runs at once (default 4); SWEEP_KEEP=1 keeps failed runs' files
SWEEP_BUILD := $(CHECKS_BUILD)
SWEEP_PACKAGES := tmux

.PHONY: sweep sweep-clean

sweep:
	$(call deps,$(SWEEP_PACKAGES))
	cmake -S . -B $(SWEEP_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF -DSCRIVLET_SWEEP=ON >/dev/null
	cmake --build $(SWEEP_BUILD) -j $(JOBS)
	sweep/run_sweep.sh $(SWEEP_BUILD)

sweep-clean:
	rm -rf $(SWEEP_BUILD)
clean: sweep-clean

# The output compiled and run in the two living xBase runtimes, Harbour and xHarbour, in the
# checks' Release build (not part of make test). Each runtime is built once per machine
# from its pinned archive in shared/xbase/ beside the clone (or XBASE_SRC) into
# ~/.cache/scrivlet/, or used from HBMK2 (an hbmk2) and XHB (an xHarbour prefix) when named.
#   make test-xbase       tests/xbase/run.sh builds what is missing and runs every case in both
#   make xbase-deps       only the packages it needs
#   make xbase-runtimes   only the packages and the two runtimes (CI builds them while make test runs)
XBASE_BUILD := $(CHECKS_BUILD)
XBASE_PACKAGES := $(TEST_PACKAGES) make gcc bison xz-utils

.PHONY: test-xbase xbase-deps xbase-runtimes xbase-clean

xbase-deps:
	$(call deps,$(XBASE_PACKAGES))

test-xbase:
	$(call deps,$(XBASE_PACKAGES))
	tests/xbase/run.sh $(XBASE_BUILD) $(JOBS)

xbase-runtimes:
	$(call deps,$(XBASE_PACKAGES))
	tools/xbase-runtimes.sh >/dev/null

xbase-clean:
	rm -rf $(XBASE_BUILD)
clean: xbase-clean

# The sources in one style, by one pinned clang-format (named in .clang-format), so that every
# engineer's clang-format writes the same bytes:
#   make format        formats every C and C++ source git tracks
#   make format-check  (CI) lists what is not formatted and fails, changing nothing
FORMAT_PACKAGES := clang-format-14 git
CLANG_FORMAT := clang-format-14
FORMAT_SOURCES = git ls-files -z -- '*.c' '*.cpp' '*.h' '*.inc'

.PHONY: format format-check

format:
	$(call deps,$(FORMAT_PACKAGES))
	$(FORMAT_SOURCES) | xargs -0 $(CLANG_FORMAT) -i

format-check:
	$(call deps,$(FORMAT_PACKAGES))
	$(FORMAT_SOURCES) | xargs -0 $(CLANG_FORMAT) --dry-run -Werror
	@echo "format-check: every C and C++ source is formatted"
