# fish completion for veskctl. The words of each command and its options
# are checked against veskctl's own help by the tool's tests.

# The options that take a value: the word after them is no command.
set -g __veskctl_valued --out --port --media --copies --table --mode --item --sub --end --flag --length --motor --listen --interval

function __veskctl_key --description 'A command path as a variable name'
    echo __veskctl_w_(string replace -a -r '[ -]' _ -- $argv[1])
end

# The command path the line has reached: veskctl, colour, tower set, ...
function __veskctl_path
    set -l tokens (commandline -opc)
    set -l path veskctl
    set -l skip 0
    for token in $tokens[2..-1]
        if test $skip = 1
            set skip 0
        else if contains -- $token $__veskctl_valued
            set skip 1
        else if not string match -q -- '-*' $token
            set -l key (__veskctl_key $path)
            if set -q $key; and contains -- $token $$key
                if test $path = veskctl
                    set path $token
                else
                    set path "$path $token"
                end
            end
        end
    end
    echo $path
end

# True when the line is at the command path or within it.
function __veskctl_within
    set -l path (__veskctl_path)
    test $argv[1] = veskctl; or test "$path" = $argv[1]; or string match -q -- "$argv[1] *" $path
end

function __veskctl_words
    set -g (__veskctl_key $argv[1]) (string split ' ' -- $argv[2])
    complete -c veskctl -f -n "test (__veskctl_path) = '$argv[1]'" -a "$argv[2]"
end

function __veskctl_options
    for option in (string split ' ' -- $argv[2])
        set -l takes
        contains -- $option $__veskctl_valued; and set takes -r
        if string match -q -- '--*=' $option
            continue # --simulate=LIST: fish offers --simulate, the user adds =LIST
        else if string match -q -r -- '^-[a-z]$' $option
            complete -c veskctl -n "__veskctl_within '$argv[1]'" -s (string sub -s 2 -- $option) $takes
        else
            complete -c veskctl -n "__veskctl_within '$argv[1]'" -l (string sub -s 3 -- $option) $takes
        end
    end
end

complete -c veskctl -f
complete -c veskctl -n "__veskctl_path | string match -q -r '^(print|firmware|colour write)\$'" -F
complete -c veskctl -n "__fish_seen_subcommand_from errorlog; and __fish_prev_arg_in --out" -F
__veskctl_words 'veskctl' 'list status info counters media print errorlog raw firmware colour mode rfid tower cutter settings serve'
__veskctl_words 'colour' 'write version checksum clear'
__veskctl_words 'mode' 'cutter retention overcoat retry'
__veskctl_words 'tower' 'status get set stop break diag'
__veskctl_words 'tower get' 'status address group serial volt current current-p current-t srt-sensor'
__veskctl_words 'tower set' 'group serial output address volt current srt-sensor shoot-restart group-ini backprint'
__veskctl_words 'cutter' 'show full design mode feed halfcut crease slitter creaser-unit slitter-unit cut-paper breakpoint'
__veskctl_words 'settings' 'get set'
__veskctl_words 'settings get' 'standby-time end-keep-mode usb-serial ribbon-change-mode panorama-printable remaining-media media-count-offset extension-status media-extension-code supported-media'
__veskctl_words 'settings set' 'standby-time end-keep-mode usb-serial band-unevenness ribbon-change-mode continuous-panorama print-speed decurl restart clock'

__veskctl_options 'veskctl' '--help --version --simulate --simulate= --out --quiet -q --verbose -v'
__veskctl_options 'list' '--json'
__veskctl_options 'status' '--port --json'
__veskctl_options 'info' '--port --json'
__veskctl_options 'counters' '--port --json --table'
__veskctl_options 'media' '--port --json'
__veskctl_options 'print' '--port --media --fit --fill --copies --layout --raw-planes --json'
__veskctl_options 'errorlog' '--port --json --out --raw'
__veskctl_options 'raw' '--port --json --query'
__veskctl_options 'firmware' '--port --json --duplex --mode'
__veskctl_options 'colour' '--port --json'
__veskctl_options 'colour write' '--temporary --gamma'
__veskctl_options 'colour version' '--temporary --table --sub'
__veskctl_options 'colour checksum' '--gamma --table --sub'
__veskctl_options 'colour clear' '--data-table'
__veskctl_options 'mode' '--port --json'
__veskctl_options 'rfid' '--port --json --item'
__veskctl_options 'tower' '--port --json'
__veskctl_options 'tower set serial' '--final'
__veskctl_options 'tower set group-ini' '--flag'
__veskctl_options 'tower set backprint' '--length'
__veskctl_options 'tower diag' '--motor'
__veskctl_options 'cutter' '--port --json'
__veskctl_options 'cutter full' '--end'
__veskctl_options 'settings' '--port --json'
__veskctl_options 'serve' '--listen --interval'
