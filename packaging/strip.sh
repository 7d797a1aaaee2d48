#!/bin/sh
# strip as Debian's packaging strips programs: the symbols and also the compiler's .comment and
# .note sections, which nothing reads at run time.
exec strip --remove-section=.comment --remove-section=.note "$@"
