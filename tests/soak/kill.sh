#!/usr/bin/env bash
# krn-pp writing four handsets at once, killed at a random moment with SIGKILL
# or SIGTERM, run after run, all into one production record. Whatever the
# moment, every handset that received a parameter record ("P:", counted from
# krn-sim's log) must have a row of that run, complete or interrupted, and no
# run may leave two rows for one handset. Prints a line a run and a table.
#   kill.sh KRN_PP KRN_SIM RUNS [SEED]
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ] || ! [[ $3 =~ ^[1-9][0-9]*$ ]] ||
    ! [[ ${4:-1} =~ ^[0-9]+$ ]]; then
    echo "usage: $0 KRN_PP KRN_SIM RUNS [SEED]" >&2
    exit 2
fi
krn_pp=$1
krn_sim=$2
runs=$3
RANDOM=${4:-1}
readonly handsets=4
# Each answer a little late, so that a run lasts long enough to be cut
# anywhere: before, during and after its frames.
readonly reply_delay_ms=60
readonly latest_kill_ms=300

work=$(mktemp -d)
simulators=()
cleanup() {
    local pid
    for pid in "${simulators[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

record=$work/produktion.sqlite
# The parameter set every handset gets, beside this script.
parameter_file=$(cd "$(dirname "$0")" && pwd)/geraet.ini

devices=()
for ((n = 1; n <= handsets; n++)); do
    "$krn_sim" --serial "$n" --delay "$reply_delay_ms" --verbose </dev/null \
        >"$work/sim$n.out" 2>"$work/sim$n.log" &
    simulators+=($!)
    device=""
    for ((tries = 0; tries < 500; tries++)); do
        if { IFS= read -r device <"$work/sim$n.out"; } 2>/dev/null; then
            break
        fi
        sleep 0.01
    done
    [ -n "$device" ] || {
        echo "krn-sim $n did not start" >&2
        exit 1
    }
    devices+=("$device")
done
device_arguments=()
for device in "${devices[@]}"; do
    device_arguments+=(--device "$device")
done

# How many parameter records each handset has received so far.
records_received() {
    grep -c 'rx <STX>P:' "$work/sim$1.log" || true
}

# The rows of the record per device, one per run.
rows_of() {
    "$krn_pp" records --record "$record" --csv | tr -d '\r' |
        awk -F, -v device="$1" 'NR > 1 && $7 == device' | wc -l
}

declare -a received_before rows_before
for ((n = 1; n <= handsets; n++)); do
    received_before[n]=0
    rows_before[n]=0
done
changed_without_row=0
runs_with_two_rows=0
for ((run = 1; run <= runs; run++)); do
    signal=KILL
    ((RANDOM % 2)) && signal=TERM
    delay_ms=$((RANDOM % latest_kill_ms))
    status=0
    "$krn_pp" --record "$record" "${device_arguments[@]}" write "$parameter_file" \
        >/dev/null 2>"$work/err" &
    pid=$!
    sleep "$(printf '0.%03d' "$delay_ms")"
    kill -"$signal" "$pid" 2>/dev/null || true
    # The shell would announce the kill; the status says it.
    { wait "$pid" || status=$?; } 2>/dev/null
    changed=0 missing=0 doubled=0
    for ((n = 1; n <= handsets; n++)); do
        received=$(records_received "$n")
        rows=$(rows_of "${devices[n - 1]}")
        added=$((rows - rows_before[n]))
        if [ "$received" -gt "${received_before[n]}" ]; then
            changed=$((changed + 1))
            [ "$added" -ge 1 ] || missing=$((missing + 1))
        fi
        [ "$added" -le 1 ] || doubled=$((doubled + 1))
        received_before[n]=$received
        rows_before[n]=$rows
    done
    changed_without_row=$((changed_without_row + missing))
    runs_with_two_rows=$((runs_with_two_rows + (doubled > 0)))
    printf 'run %2d: SIG%-4s after %3d ms -> status %3d, %d handsets changed, %d without a row%s\n' \
        "$run" "$signal" "$delay_ms" "$status" "$changed" "$missing" \
        "$([ "$doubled" -gt 0 ] && echo ", $doubled with two rows" || true)"
done

# The record column may hold quoted commas: the outcome is counted from the
# end (outcome, status, duration_ms, id).
outcomes=$("$krn_pp" records --record "$record" --csv | tr -d '\r' | awk -F, 'NR > 1 { print $(NF - 3) }')
interrupted=$(grep -c '^Interrupted$' <<<"$outcomes" || true)
complete=$(($(grep -c . <<<"$outcomes" || true) - interrupted))
echo
printf '%-40s %6s\n' "runs" "$runs" \
    "rows complete" "$complete" \
    "rows interrupted" "$interrupted" \
    "changed handsets without a row" "$changed_without_row" \
    "runs with two rows for one handset" "$runs_with_two_rows"
if [ "$changed_without_row" -ne 0 ] || [ "$runs_with_two_rows" -ne 0 ]; then
    echo "FAIL: a handset was changed without a row, or a run left two"
    exit 1
fi
echo "every changed handset has its row"
