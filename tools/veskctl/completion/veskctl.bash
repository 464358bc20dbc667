# bash completion for veskctl. The words of each command and its options
# are checked against veskctl's own help by the tool's tests.

declare -gA _veskctl_words=(
    [veskctl]="list status info counters media print errorlog raw firmware colour mode rfid tower cutter settings serve"
    [colour]="write version checksum clear"
    [mode]="cutter retention overcoat retry"
    [tower]="status get set stop break diag"
    [tower get]="status address group serial volt current current-p current-t srt-sensor"
    [tower set]="group serial output address volt current srt-sensor shoot-restart group-ini backprint"
    [cutter]="show full design mode feed halfcut crease slitter creaser-unit slitter-unit cut-paper breakpoint"
    [settings]="get set"
    [settings get]="standby-time end-keep-mode usb-serial ribbon-change-mode panorama-printable remaining-media media-count-offset extension-status media-extension-code supported-media"
    [settings set]="standby-time end-keep-mode usb-serial band-unevenness ribbon-change-mode continuous-panorama print-speed decurl restart clock"
)

declare -gA _veskctl_options=(
    [veskctl]="--help --version --simulate --simulate= --out --quiet -q --verbose -v"
    [list]="--json"
    [status]="--port --json"
    [info]="--port --json"
    [counters]="--port --json --table"
    [media]="--port --json"
    [print]="--port --media --fit --fill --copies --layout --raw-planes --json"
    [errorlog]="--port --json --out --raw"
    [raw]="--port --json --query"
    [firmware]="--port --json --duplex --mode"
    [colour]="--port --json"
    [colour write]="--temporary --gamma"
    [colour version]="--temporary --table --sub"
    [colour checksum]="--gamma --table --sub"
    [colour clear]="--data-table"
    [mode]="--port --json"
    [rfid]="--port --json --item"
    [tower]="--port --json"
    [tower set serial]="--final"
    [tower set group-ini]="--flag"
    [tower set backprint]="--length"
    [tower diag]="--motor"
    [cutter]="--port --json"
    [cutter full]="--end"
    [settings]="--port --json"
    [serve]="--listen --interval"
)

_veskctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # The command path so far: the words that name a command or an action.
    local path=veskctl i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --out | --port | --media | --copies | --table | --mode | --item | --sub | --end | --flag | \
            --length | --motor | --listen | --interval)
            ((i++)) ;;
        -* | =) ;;
        *)
            if [[ " ${_veskctl_words[$path]} " == *" $word "* ]]; then
                if [[ $path == veskctl ]]; then path=$word; else path="$path $word"; fi
            fi
            ;;
        esac
    done
    case $prev in
    --out)
        # The page directory (global) or errorlog's file.
        if [[ $path == errorlog ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        return
        ;;
    --port | --media | --copies | --table | --mode | --item | --sub | --end | --flag | --length | \
        --motor | --listen | --interval)
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        # A command's options, those of the commands it is part of, and the global ones.
        local options=${_veskctl_options[veskctl]} part=""
        for word in $path; do
            [[ $word == veskctl ]] && continue
            part=${part:+$part }$word
            options+=" ${_veskctl_options[$part]}"
        done
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    if [[ -n ${_veskctl_words[$path]} ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${_veskctl_words[$path]}" -- "$cur")
        return
    fi
    case $path in
    print | firmware | "colour write")
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        ;;
    esac
}

complete -F _veskctl veskctl
