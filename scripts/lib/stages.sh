# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# shellcheck shell=bash
# CI's stages side by side: each stage a command (a shell function or a
# program, with its arguments), run in a subshell pinned to CPUs of its own, its whole output in a log of its own. The
# machine's CPUs (those this process may run on) are cut into slots of
# PROCTEX_STAGE_CPUS each, as many as the memory holds at
# PROCTEX_STAGE_MEMORY_KIB a stage; a machine with fewer than two slots'
# CPUs runs one stage at a time on all of them. Stages start in the order
# they were added, each once the stage it comes after has passed; a stage
# that fails does not stop the others, but what comes after it does not
# run. A stage still running at its deadline is stopped, with everything it
# started, and fails, its log ending with what was running then. Sourced,
# after common.sh.
#
#   proctex_add_stage NAME AFTER TITLE COMMAND [ARGUMENT...]
#                                         AFTER, another stage's NAME, may be ""
#   proctex_run_stages LOG_DIR            the summary on stderr; the status
#                                         of the first stage that failed,
#                                         else 0 (a stage that skipped itself,
#                                         status 77, says why and passes)
#
# A stage runs under set -e, which bash ignores in everything a command
# runs where its own failure is tested (cmd || ...): call proctex_run_stages
# between set +e and set -e, and read its status from $?.

# Two CPUs a stage: the suites' time bounds are checked on two pinned CPUs
# (docs/testing.md), and two are what the smallest CI machine has.
readonly PROCTEX_STAGE_CPUS=2
# The most one stage was seen to take at once (a sanitizer build's link, or
# a root's suites with its compositors), with room to spare.
readonly PROCTEX_STAGE_MEMORY_KIB=$((3 * 1024 * 1024))

# The longest a stage may take: the slowest seen took under 10 minutes
# beside six others on two CPUs. What hangs is stopped in time for a run
# one stage at a time to end within CI's 90 minutes, and for its log to say
# where it hung. PROCTEX_STAGE_DEADLINE_SECONDS sets another, for the
# runner's own test.
readonly PROCTEX_STAGE_DEADLINE_SECONDS=${PROCTEX_STAGE_DEADLINE_SECONDS:-$((30 * 60))}
# The status of a stage stopped at its deadline, as timeout(1) gives.
readonly PROCTEX_STAGE_OVERRAN=124
# How long a stopped stage's processes have to end before they are killed.
readonly PROCTEX_STAGE_STOP_SECONDS=10

# A stage's command is kept as its words joined by the unit separator, a
# character no argument holds.
readonly PROCTEX_STAGE_WORD_SEPARATOR=$'\x1f'
# A stage's status: its command's exit status, PROCTEX_STAGE_OVERRAN, or
# PROCTEX_STAGE_NOT_RUN where the stage it comes after did not pass.
readonly PROCTEX_STAGE_NOT_RUN=not-run

proctex_stage_names=()
declare -A proctex_stage_after=() proctex_stage_title=() proctex_stage_command=()
declare -A proctex_stage_status=() proctex_stage_seconds=() proctex_stage_cpus=()

proctex_add_stage() {
    local name=$1 after=$2 title=$3
    shift 3
    proctex_stage_names+=("$name")
    proctex_stage_after[$name]=$after
    proctex_stage_title[$name]=$title
    proctex_stage_command[$name]=$(IFS=$PROCTEX_STAGE_WORD_SEPARATOR; echo "$*")
}

# What a stage's status says in the summary.
proctex_stage_outcome() { # NAME
    local name=$1
    case ${proctex_stage_status[$name]:-} in
    "") echo "not run" ;;
    "$PROCTEX_STAGE_NOT_RUN") echo "not run, as ${proctex_stage_after[$name]} did not pass" ;;
    0) echo passed ;;
    "$PROCTEX_SKIPPED") echo skipped ;;
    "$PROCTEX_STAGE_OVERRAN")
        echo "FAILED with status $PROCTEX_STAGE_OVERRAN: stopped at its deadline, $PROCTEX_STAGE_DEADLINE_SECONDS s"
        ;;
    *) echo "FAILED with status ${proctex_stage_status[$name]}" ;;
    esac
}

# The memory the kernel can give without swapping, in KiB.
proctex_available_memory_kib() {
    sed -n 's/^MemAvailable:[[:space:]]*\([0-9]*\).*/\1/p' /proc/meminfo
}

# Every process as "PID PARENT STATE", read from /proc (a build chroot may
# have no ps).
proctex_processes() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        read -r line <"$stat" 2>/dev/null || continue
        # The command's name, in parentheses, may hold spaces.
        read -ra fields <<<"${line##*) }"
        stat=${stat#/proc/}
        echo "${stat%/stat} ${fields[1]} ${fields[0]}"
    done
}

# PID and every process under it that has not ended, one a line. A process
# that has ended but is not yet reaped (its parent may be a namespace's
# first process that never reaps) counts as ended.
proctex_process_tree() {
    proctex_processes | awk -v top="$1" '
        { parent[$1] = $2; state[$1] = $3 }
        END {
            tree[top] = 1
            do {
                grown = 0
                for (pid in parent)
                    if (!(pid in tree) && (parent[pid] in tree)) { tree[pid] = 1; grown = 1 }
            } while (grown)
            for (pid in tree)
                if (pid in state && state[pid] != "Z") print pid
        }'
}

# Whether any of the PIDs runs (has not ended, reaped or not).
proctex_any_running() {
    local pid line
    for pid in "$@"; do
        read -r line <"/proc/$pid/stat" 2>/dev/null || continue
        line=${line##*) }
        [ "${line%% *}" = Z ] || return 0
    done
    return 1
}

# Watches the stage running as PID: at the deadline, the processes it runs
# go into its LOG, MARK is made, and they are stopped, then killed. Ends
# when the stage does.
proctex_stage_watchdog() {
    local pid=$1 log=$2 mark=$3 tenths=0 pids member
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$tenths" -ge $((PROCTEX_STAGE_DEADLINE_SECONDS * 10)) ]; then
            touch "$mark"
            mapfile -t pids < <(proctex_process_tree "$pid")
            {
                echo "---- the stage's deadline of $PROCTEX_STAGE_DEADLINE_SECONDS s passed; what it ran then:"
                for member in "${pids[@]}"; do
                    echo "$member: $(tr '\0' ' ' <"/proc/$member/cmdline" 2>/dev/null)"
                done
            } >>"$log"
            kill -TERM "${pids[@]}" 2>/dev/null || true
            # Those that outlive their parents are no longer under the stage:
            # the ones listed are watched.
            for ((tenths = 0; tenths < PROCTEX_STAGE_STOP_SECONDS * 10; tenths++)); do
                proctex_any_running "${pids[@]}" || return 0
                sleep 0.1
            done
            kill -KILL "${pids[@]}" 2>/dev/null || true
            return 0
        fi
        sleep 0.1
        tenths=$((tenths + 1))
    done
}

# The slots stages run in, each a list of CPUs for taskset, one a line.
proctex_stage_slots() {
    local cpus memory_kib slot_count slot
    mapfile -t cpus < <(proctex_allowed_cpus)
    memory_kib=$(proctex_available_memory_kib)
    slot_count=$((${#cpus[@]} / PROCTEX_STAGE_CPUS))
    if [ $((memory_kib / PROCTEX_STAGE_MEMORY_KIB)) -lt "$slot_count" ]; then
        slot_count=$((memory_kib / PROCTEX_STAGE_MEMORY_KIB))
    fi
    if [ "$slot_count" -lt 2 ]; then
        (IFS=,; echo "${cpus[*]}")
        return
    fi
    # The last slot takes what is left over.
    for ((slot = 0; slot < slot_count - 1; slot++)); do
        (IFS=,; echo "${cpus[*]:slot * PROCTEX_STAGE_CPUS:PROCTEX_STAGE_CPUS}")
    done
    (IFS=,; echo "${cpus[*]:slot * PROCTEX_STAGE_CPUS}")
}

proctex_run_stages() {
    local logs=$1
    mkdir -p "$logs"
    local slots
    mapfile -t slots < <(proctex_stage_slots)
    proctex_say "$(proctex_allowed_cpus | wc -l) CPUs and $(($(proctex_available_memory_kib) / 1024 / 1024)) GiB free:" \
        "${#slots[@]} stage(s) at a time, each on CPUs of its own ($(IFS=' '; echo "${slots[*]}")); each stage's log in $logs"

    local -A started_at=() pid_of_stage=() slot_of_pid=() stage_of_pid=() watchdog_of_pid=()
    local free_slots=("${slots[@]}") name after
    while :; do
        # Start what may start, in order, while there are slots.
        for name in "${proctex_stage_names[@]}"; do
            if [ -n "${proctex_stage_status[$name]:-}" ] || [ -n "${pid_of_stage[$name]:-}" ]; then
                continue
            fi
            after=${proctex_stage_after[$name]}
            if [ -n "$after" ]; then
                case ${proctex_stage_status[$after]:-} in
                0) ;;
                "") continue ;;
                *)
                    proctex_stage_status[$name]=$PROCTEX_STAGE_NOT_RUN
                    continue
                    ;;
                esac
            fi
            [ ${#free_slots[@]} -gt 0 ] || break
            local cpu_list=${free_slots[0]} command
            free_slots=("${free_slots[@]:1}")
            IFS=$PROCTEX_STAGE_WORD_SEPARATOR read -ra command <<<"${proctex_stage_command[$name]}"
            (
                set -euo pipefail
                taskset -pc "$cpu_list" "$BASHPID" >/dev/null
                "${command[@]}"
            ) >"$logs/$name.log" 2>&1 </dev/null &
            pid_of_stage[$name]=$!
            stage_of_pid[$!]=$name
            slot_of_pid[$!]=$cpu_list
            proctex_stage_watchdog "$!" "$logs/$name.log" "$logs/.$name.overran" </dev/null &
            watchdog_of_pid[${pid_of_stage[$name]}]=$!
            started_at[$name]=$SECONDS
            proctex_stage_cpus[$name]=$cpu_list
            proctex_say "started: ${proctex_stage_title[$name]} (CPUs $cpu_list)"
        done
        [ ${#stage_of_pid[@]} -gt 0 ] || break
        local pid status=0
        wait -n -p pid "${!stage_of_pid[@]}" || status=$?
        name=${stage_of_pid[$pid]}
        unset "stage_of_pid[$pid]"
        # Ends within a tenth of a second of its stage, or once it has
        # stopped what the stage left running.
        wait "${watchdog_of_pid[$pid]}" || true
        free_slots+=("${slot_of_pid[$pid]}")
        proctex_stage_seconds[$name]=$((SECONDS - started_at[$name]))
        if [ -e "$logs/.$name.overran" ]; then
            rm -f "$logs/.$name.overran"
            status=$PROCTEX_STAGE_OVERRAN
        fi
        proctex_stage_status[$name]=$status
        proctex_say "$(proctex_stage_outcome "$name"): ${proctex_stage_title[$name]}, in ${proctex_stage_seconds[$name]} s"
    done

    local first_failure=0
    for name in "${proctex_stage_names[@]}"; do
        case ${proctex_stage_status[$name]:-} in
        0 | "" | "$PROCTEX_STAGE_NOT_RUN") ;;
        "$PROCTEX_SKIPPED")
            proctex_say "${proctex_stage_title[$name]} skipped itself; its log's end:"
            tail -n 5 "$logs/$name.log" >&2
            ;;
        *)
            proctex_say "---- ${proctex_stage_title[$name]}: $(proctex_stage_outcome "$name"); its whole log ($logs/$name.log):"
            cat "$logs/$name.log" >&2
            proctex_say "---- the end of ${proctex_stage_title[$name]}'s log; free space then:" \
                "$(df -h --output=avail,target / /tmp /var/tmp 2>/dev/null | tail -n +2 | tr -s ' \n' ' ')"
            if [ "$first_failure" -eq 0 ]; then
                first_failure=${proctex_stage_status[$name]}
            fi
            ;;
        esac
    done
    for name in "${proctex_stage_names[@]}"; do
        local took=
        if [ -n "${proctex_stage_seconds[$name]:-}" ]; then
            took=" in ${proctex_stage_seconds[$name]} s on CPUs ${proctex_stage_cpus[$name]}"
        fi
        proctex_say "${proctex_stage_title[$name]}: $(proctex_stage_outcome "$name")$took"
    done
    return "$first_failure"
}
