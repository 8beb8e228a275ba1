# bash completion for velk, mvload and vboard.

# Serial devices: by-id names, USB adapters, and the UARTs sysfs knows.
_velk_serial_devices()
{
    local d
    for d in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [[ -e $d ]] || continue
        if [[ $d == /dev/ttyS* ]]; then
            [[ $(cat "/sys/class/tty/${d#/dev/}/type" 2>/dev/null) != 0 ]] || continue
        fi
        printf '%s\n' "$d"
    done
}

_velk()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -port)
            COMPREPLY=($(compgen -W "none list com1 com2 com3 com4 $(_velk_serial_devices)" -- "$cur"))
            return ;;
        -lib)
            COMPREPLY=($(compgen -f -X '!*.lis' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        -libdir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -bootstrap)
            COMPREPLY=($(compgen -f -X '!*.[sS]19' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        -outfile)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        -delay|-hex)
            return ;;
    esac
    if [[ $cur == [-+]* ]]; then
        local flags="ansi nolib sim benchmark config run version loopback wizard board_debug define_debug
                     io_debug lexer_debug parser_debug pcodesim_debug ref_debug spew_debug symtab_debug"
        local words="-port -bootstrap -libdir -lib -delay -hex -outfile" f
        for f in $flags; do words+=" -$f +$f"; done
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -X '!*.@(c|lis|vkb)' -- "$cur") $(compgen -d -- "$cur"))
}

_mvload()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --port)
            COMPREPLY=($(compgen -W "1 2 3 4 $(_velk_serial_devices)" -- "$cur"))
            return ;;
        --config)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--burn --port --config --list --version --help" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -X '!*.[sS]19' -- "$cur") $(compgen -d -- "$cur"))
}

_vboard()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --dump|--output|--log|--firmware)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --baud|--config|--eeprom-ms|--monitor-start-ms|--bad-echo-at|--burn-fail-at|--weak-eeprom|\
        --pcode|--seed|--drop|--corrupt|--wrong-echo|--garbage|--mute-ms|--mute-every|--speed|--fast)
            return ;;
    esac
    local words="--bootstrap --firmware --version --help --baud"
    if [[ " ${COMP_WORDS[*]} " == *" --bootstrap "* ]]; then
        words+=" --config --eeprom-ms --monitor-start-ms --dump --not-bootstrap --bad-echo-at
                 --burn-fail-at --weak-eeprom --then-expanded --output"
    elif [[ " ${COMP_WORDS[*]} " == *" --firmware "* ]]; then
        words="--fast --output --seed --drop --corrupt --wrong-echo --garbage --mute-ms
               --mute-every --silent"
    else
        words+=" --pcode --loopback --seed --drop --corrupt --wrong-echo --garbage --mute-ms
                 --mute-every --silent --output --log --trace --speed"
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

complete -F _velk -o filenames velk
complete -F _mvload -o filenames mvload
complete -F _vboard vboard
