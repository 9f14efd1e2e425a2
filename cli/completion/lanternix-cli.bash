# bash completion for lanternix-cli
_lanternix_cli() {
    local cur prev words cword
    _init_completion -n = || return

    local commands="capture batch export thumb diff"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
    fi

    local command=${words[1]} options
    case $command in
        capture) options="--width -w --scale --output -o --quality -q --view-height --timeout --wait --wait-for
                          --no-settle --no-freeze --selector --padding --clip --hide --remove --css --js --cookie --header
                          --user-agent --auth --dark --reduced-motion --print --reject-consent --block-ads --workdir --browser-url --lang
                          --help" ;;
        batch) options="--list --out-dir --format -f --name --jobs -j --thumb --lock --border --quality -q --json --isolate
                        --retries --failed --resume --job --slots --recycle --verbose -v
                        --browser-url --width -w --scale --view-height --timeout --wait --wait-for --no-settle --no-freeze
                        --selector --padding --clip --hide --remove --css --js --cookie --header --user-agent
                        --auth --dark --reduced-motion --print --reject-consent --block-ads --compare-to --threshold --count-aa --ignore
                        --max-diff-pixels --max-diff-ratio --lang --help" ;;
        export) options="--quality -q --from --workdir --lang --help" ;;
        thumb) options="--size --lock --border --quality -q --from --workdir --lang --help" ;;
        diff) options="--output -o --json --threshold --count-aa --ignore --max-diff-pixels --max-diff-ratio --lang
                       --help" ;;
        *) return ;;
    esac

    case $prev in
        -w | --width)
            COMPREPLY=($(compgen -W "1280 1024 800" -- "$cur"))
            return ;;
        -q | --quality | --timeout | --wait | --size | --scale | --view-height | --wait-for | --selector | --padding | \
        --clip | --hide | --remove | --css | --js | --cookie | --header | --user-agent | --auth | --name | \
        -j | --jobs | --thumb | --browser-url | --threshold | --ignore | --max-diff-pixels | --max-diff-ratio | --retries | --slots | \
        --recycle)
            return ;;
        -f | --format)
            COMPREPLY=($(compgen -W "png jpg gif bmp" -- "$cur"))
            return ;;
        --list | --failed | --job)
            _filedir
            return ;;
        --lang)
            COMPREPLY=($(compgen -W "zh en" -- "$cur"))
            return ;;
        --border)
            COMPREPLY=($(compgen -W "clBlack clMaroon clGreen clOlive clNavy clPurple clTeal clGray
                clSilver clRed clLime clYellow clBlue clFuchsia clAqua clWhite" -- "$cur"))
            return ;;
        --workdir | --out-dir | --compare-to)
            _filedir -d
            return ;;
        --from)
            _filedir '@(bmp|BMP)'
            return ;;
        -o | --output)
            _filedir '@(bmp|BMP|jpg|JPG|jpeg|JPEG|png|PNG|gif|GIF)'
            return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ $command == capture || $command == batch ]]; then
        _filedir '@(htm|html|HTM|HTML|xhtml|svg)'
    else
        _filedir '@(bmp|BMP|jpg|JPG|jpeg|JPEG|png|PNG|gif|GIF)'
    fi
} &&
    complete -F _lanternix_cli lanternix-cli
