#!/bin/sh
# Stands in for PowerShell running the OmniRig bridge script, where neither
# exists: it checks the argument list PowerShell would get, then speaks the
# bridge's line protocol on standard input and output in the mode that
# OMNIRIG_STANDIN names. Only shell built-ins run, so killing this one
# process leaves nothing behind. When OMNIRIG_STANDIN_PIDS names a file, the
# process id is appended to it.
#
#   radio     a rig on 14.074 MHz USB, receiving, that follows FREQ, MODE and
#             PTT; INIT n answers "OK IC-7300_(Rig_n)" (the default)
#   refuse    INIT answered with an OmniRig error
#   silent    reads every request, answers none
#   dies      answers INIT, then ends without answering the next request
#   garbage   INIT answered with text that is no reply
#   junk      answers INIT, then every request with text that is no reply
#   badutf8   answers INIT, then a line that is not UTF-8
#   stubborn  answers INIT, then ignores QUIT, the end of its input and SIGTERM
#   stuck     answers INIT and one STAT like radio, then is stuck on the next
#             request as stubborn is, like a bridge caught inside OmniRig
# When OMNIRIG_STANDIN_HEARD names a file, every request read is appended to
# it, before it is answered.
set -f
mode=${OMNIRIG_STANDIN:-radio}
[ -n "${OMNIRIG_STANDIN_PIDS:-}" ] && echo $$ >>"$OMNIRIG_STANDIN_PIDS"
stats=0
if [ $# -ne 7 ] || [ "$1 $2 $3 $4 $5 $6" != "-NoLogo -NoProfile -NonInteractive -ExecutionPolicy Bypass -File" ] ||
    [ ! -f "$7" ]; then
    mode=badargs
fi

freq=14074000
rmode=33554432
tx=2097152
inited=0
while IFS= read -r line; do
    # shellcheck disable=SC2086
    set -- $line
    cmd=${1:-}
    arg=${2:-}
    [ -n "${OMNIRIG_STANDIN_HEARD:-}" ] && echo "$line" >>"$OMNIRIG_STANDIN_HEARD"
    case $mode in
        badargs) echo "ERR unexpected arguments"; continue ;;
        silent) continue ;;
        refuse) echo "ERR Class not registered"; continue ;;
        garbage) echo "Windows PowerShell Copyright (C) Microsoft"; continue ;;
    esac
    if [ "$cmd" = INIT ]; then
        inited=1
        echo "OK IC-7300_(Rig_$arg)"
        continue
    fi
    case $mode in
        dies) exit 1 ;;
        junk) echo "%%% not a reply %%%"; continue ;;
        badutf8) printf 'STAT 4 \377\376 0 0\n'; continue ;;
        stubborn)
            trap '' TERM INT HUP
            while :; do :; done
            ;;
        stuck)
            if [ $stats = 1 ]; then
                trap '' TERM INT HUP
                while :; do :; done
            fi
            [ "$cmd" = STAT ] && stats=1
            ;;
    esac
    case $cmd in
        STAT)
            if [ $inited = 0 ]; then echo "ERR no rig selected (INIT first)"; continue; fi
            echo "STAT 4 $freq $rmode $tx On-line_(simulated)"
            ;;
        FREQ)
            case $arg in
                '' | *[!0-9]*) echo "ERR Cannot convert value \"$arg\" to type \"System.Int32\"." ;;
                *)
                    if [ ${#arg} -gt 10 ] || [ "$arg" -gt 2147483647 ]; then
                        echo "ERR Cannot convert value \"$arg\" to type \"System.Int32\". Error: \"Value was either too large or too small for an Int32.\""
                    else
                        freq=$arg
                        echo OK
                    fi
                    ;;
            esac
            ;;
        MODE) rmode=$arg; echo OK ;;
        PTT) if [ "$arg" = 1 ]; then tx=4194304; else tx=2097152; fi; echo OK ;;
        QUIT) exit 0 ;;
        *) echo "ERR unknown command" ;;
    esac
done
