# bash completion for scrivlet-convert: its options, art files (.ans in any
# case) to convert, procedure files (.prg in any case) after --decode, both
# after --show.
# Plain bash only: the bash-completion package's helpers are not needed.

_scrivlet_convert() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # "--output=FILE": bash splits the word at "=", so the option stands two back.
  if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == = ]]; then
    cur=""
  fi

  case $prev in
    --header | --footer | --procedure | -j | --jobs | --columns)
      return  # free text or a number: nothing to offer
      ;;
    -o | --output)
      compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac

  local decode="" show="" only_inputs="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --decode) decode=1 ;;
      --show) show=1 ;;
      --) only_inputs=1 ;;
    esac
  done

  if [[ -z $only_inputs && $cur == -* ]]; then
    local options="--screen --header --footer -o -j --jobs -q --quiet -h --help --version
                   --decode -f --force --procedure --show --columns --ice --no-ice"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  # Directories to go down into, and files of the kind this call reads
  # (--show reads both kinds).
  local extension=.ans other=.ans
  [[ -n $decode ]] && extension=.prg other=.prg
  [[ -n $show ]] && other=.prg
  local name
  compopt -o filenames
  while IFS= read -r name; do
    if [[ -d $name || ${name,,} == *"$extension" || ${name,,} == *"$other" ]]; then
      COMPREPLY+=("$name")
    fi
  done < <(compgen -f -- "$cur")
}

complete -F _scrivlet_convert scrivlet-convert
