# bash completion for scrivlet, the dialogue: it takes no file names (it asks
# for them), only its options.

_scrivlet() {
  COMPREPLY=()
  # One option alone, as the program takes it.
  ((COMP_CWORD == 1)) || return
  mapfile -t COMPREPLY < <(compgen -W "-h --help --version" -- "${COMP_WORDS[COMP_CWORD]}")
}

complete -F _scrivlet scrivlet
