#!/usr/bin/env bash
# Many krn-pp runs against krn-sim --chaos, which answers every frame in a way
# picked from the run's seed: correctly, not at all, refused, oddly framed,
# with noise, byte by byte, flooded, wrong, or by hanging up. Whatever comes,
# every run must end by itself within its reply timers and a second, with a
# status the README documents and without a sanitizer report, and krn-sim must
# end cleanly. Prints one line a run and a summary; the seeds of runs that
# broke a rule are named so they can be replayed.
#   soak.sh KRN_PP KRN_SIM RUNS [FIRST_SEED]
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ] || ! [[ $3 =~ ^[1-9][0-9]*$ ]] ||
    ! [[ ${4:-1} =~ ^[0-9]+$ ]]; then
    echo "usage: $0 KRN_PP KRN_SIM RUNS [FIRST_SEED]" >&2
    exit 2
fi
krn_pp=$1
krn_sim=$2
runs=$3
first_seed=${4:-1}

# Run directly, the programs get the sanitizer options CTest gives them.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Only a run that hangs meets this; krn-pp's own deadlines are far shorter.
readonly outer_limit=30
readonly sanitizer_report='SUMMARY: [A-Za-z]+Sanitizer|runtime error: '

work=$(mktemp -d)
simulator=""
cleanup() {
    if [ -n "$simulator" ]; then
        kill -KILL "$simulator" 2>/dev/null || true
        wait "$simulator" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The parameter set every handset gets, beside this script.
parameter_file=$(cd "$(dirname "$0")" && pwd)/geraet.ini
list_file=$work/Liste1.txt
printf '%s\r\n' "00001 3F 7 A1" "00002 3F 7 A2" "00003 40 2 B1" "00004 41 5 C7" >"$list_file"

# The list's reply timer runs from the record's last byte: at 4800 baud with
# 10 bits a character, for the file's bytes (line ends counted, an upper
# bound) and the record's head and frame.
list_bytes=$(($(wc -c <"$list_file") + 8))
list_wire_ms=$(((list_bytes * 10 * 1000 + 4799) / 4800))

# Each command and the sum of its reply timers: "P?" 2 s, the parameter
# record 2 s (write reads the handset before and after it), the list 2 s after
# its wire time, the service frames 3 s, the calibration 2 s, the registration
# 3 s. Every run writes its row to one production record.
commands=(
    "identify"
    "read"
    "write FILE"
    "write FILE --identity KRN11B000042"
    "diff FILE"
    "list FILE"
    "service rest"
    "service areas on"
    "service power off"
    "service calibrate"
    "service register 1234"
    "service register -"
)
reply_timers_ms=(2000 2000 6000 4000 2000 $((2000 + list_wire_ms)) 3000 3000 3000 2000 3000 3000)

# The command line of a command: FILE stands for its input file.
words_of() {
    local -n result=$2
    read -ra result <<<"$1"
    local i
    for i in "${!result[@]}"; do
        if [ "${result[$i]}" != FILE ]; then
            continue
        elif [ "${result[0]}" = write ] || [ "${result[0]}" = diff ]; then
            result[i]=$parameter_file
        else
            result[i]=$list_file
        fi
    done
}

# Starts krn-sim with the seed and sets `device` to its pseudo-terminal.
start_simulator() {
    rm -f "$work/sim.out"
    "$krn_sim" --chaos "$1" <"/dev/null" >"$work/sim.out" 2>"$work/sim.err" &
    simulator=$!
    local tries
    for ((tries = 0; tries < 1000; tries++)); do
        # read succeeds only on a whole line.
        if { IFS= read -r device <"$work/sim.out"; } 2>/dev/null; then
            return 0
        fi
        kill -0 "$simulator" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

# Ends krn-sim, which may have hung up and ended by itself already, and sets
# `simulator_status` to how it ended.
stop_simulator() {
    kill -TERM "$simulator" 2>/dev/null || true
    local tries
    for ((tries = 0; tries < 500; tries++)); do
        kill -0 "$simulator" 2>/dev/null || break
        sleep 0.01
    done
    kill -KILL "$simulator" 2>/dev/null || true
    simulator_status=0
    wait "$simulator" || simulator_status=$?
    simulator=""
}

declare -A runs_by_status=() runs_by_command=()
broken_seeds=()
longest_centis=-1 longest_command="" longest_seed=""
peak_kib=-1 peak_command="" peak_seed=""

# Why a run broke a rule; empty when it kept them all.
problems=()
problem() {
    problems+=("$*")
}

check_status() {
    case $1 in
    0 | 1 | 3 | 4 | 5 | 7 | 9) ;;
    2 | 6 | 8) problem "status $1: the soak called krn-pp wrongly" ;;
    124) problem "still running after ${outer_limit} s (outer time-out)" ;;
    *)
        if [ "$1" -gt 128 ]; then
            problem "killed by signal $(($1 - 128))"
        else
            problem "status $1 is not documented"
        fi
        ;;
    esac
}

check_simulator() {
    [ "$simulator_status" -eq 0 ] || problem "krn-sim ended with status $simulator_status"
    if grep -Eq "$sanitizer_report" "$work/sim.err"; then
        problem "sanitizer report from krn-sim"
    fi
}

# Runs krn-pp once against a simulator with the seed, checks the run and adds
# it to the figures.
soak_run() {
    local seed=$1
    local index=$((seed % ${#commands[@]}))
    local command=${commands[$index]}
    local limit_ms=$((reply_timers_ms[index] + 1000))
    local words
    words_of "$command" words
    problems=()
    : >"$work/out"
    : >"$work/err"

    if ! start_simulator "$seed"; then
        stop_simulator
        problem "krn-sim did not start: $(cat "$work/sim.err")"
        report_run "$seed" "$command" - 0 0
        return
    fi
    local input=/dev/null
    if [ "$command" = "service register -" ]; then
        input=$work/pin
        echo 1234 >"$input"
    fi
    local status=0
    /usr/bin/time -o "$work/time" -f '%e %M' \
        timeout --foreground -k 5 "$outer_limit" "$krn_pp" --device "$device" \
        --record "$work/produktion.sqlite" "${words[@]}" \
        <"$input" >"$work/out" 2>"$work/err" || status=$?
    stop_simulator

    local seconds kib
    read -r seconds kib < <(tail -n 1 "$work/time")
    local centis=$((10#${seconds/./}))
    check_status "$status"
    [ $((centis * 10)) -le "$limit_ms" ] ||
        problem "took $seconds s; its reply timers and a second allow $(seconds_of "$limit_ms") s"
    if grep -Eq "$sanitizer_report" "$work/err"; then
        problem "sanitizer report from krn-pp"
    fi
    check_simulator
    report_run "$seed" "$command" "$status" "$centis" "$kib"
}

seconds_of() {
    printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000))
}

report_run() {
    local seed=$1 command=$2 status=$3 centis=$4 kib=$5
    runs_by_status[$status]=$((${runs_by_status[$status]:-0} + 1))
    runs_by_command[$command]=$((${runs_by_command[$command]:-0} + 1))
    if [ "$centis" -gt "$longest_centis" ]; then
        longest_centis=$centis longest_command=$command longest_seed=$seed
    fi
    if [ "$kib" -gt "$peak_kib" ]; then
        peak_kib=$kib peak_command=$command peak_seed=$seed
    fi
    local line
    line=$(printf 'seed %s: %s -> status %s in %d.%02d s, %s KiB' \
        "$seed" "$command" "$status" $((centis / 100)) $((centis % 100)) "$kib")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "$line"
        return
    fi
    broken_seeds+=("$seed")
    echo "$line  BROKEN"
    local text
    for text in "${problems[@]}"; do
        echo "    $text"
    done
    show_output "krn-pp's output" "$work/out"
    show_output "krn-pp's messages" "$work/err"
    show_output "krn-sim's messages" "$work/sim.err"
}

# A sanitizer report is shown whole, anything else only its start.
show_output() {
    [ -s "$2" ] || return 0
    echo "    $1:"
    if grep -Eq "$sanitizer_report" "$2"; then
        sed 's/^/      /' "$2"
    else
        head -n 20 "$2" | sed 's/^/      /'
    fi
}

summary() {
    local key
    echo
    echo "soak: $runs runs, seeds $first_seed to $((first_seed + runs - 1))"
    for key in $(printf '%s\n' "${!runs_by_status[@]}" | sort -n); do
        printf '  status %-3s %5d runs\n' "$key" "${runs_by_status[$key]}"
    done
    for key in "${commands[@]}"; do
        printf '  %-36s %5d runs\n' "$key" "${runs_by_command[$key]:-0}"
    done
    printf '  longest run: %d.%02d s, %s, seed %s\n' $((longest_centis / 100)) \
        $((longest_centis % 100)) "$longest_command" "$longest_seed"
    printf '  peak memory: %s KiB, %s, seed %s\n' "$peak_kib" "$peak_command" "$peak_seed"
}

for ((seed = first_seed; seed < first_seed + runs; seed++)); do
    soak_run "$seed"
done
summary
if [ ${#broken_seeds[@]} -ne 0 ]; then
    echo "FAIL: ${#broken_seeds[@]} run(s) broke a rule; replay with seeds: ${broken_seeds[*]}"
    exit 1
fi
echo "every run kept the rules"
