#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# CI's stage runner (scripts/lib/stages.sh) on stages that only leave
# marks: with two slots, two stages run at once on CPUs of their own, a
# stage waits for the one it comes after, a failure is reported with its
# whole log and its status while the others go on, what comes after it does
# not run, a stage that skips itself passes with its reason, and a stage's
# command gets its arguments as they were given; with one
# slot, stages run one at a time; a stage that hangs is stopped at its
# deadline with all it started, a process that ignores SIGTERM too, and
# fails with what it was running in its log. The machine's CPUs are replaced by a list
# of the test's own, and taskset by a function that only notes the CPUs.
# The waits have a deadline, which only a runner that never starts the
# other stage reaches.
# Usage: ci-stages.sh SCRIPTS_LIB_DIR
# shellcheck disable=SC2317,SC2329 # the stages and stand-ins are functions the runner calls by name
set -euo pipefail
lib=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
readonly DEADLINE_SECONDS=30
# shellcheck source=check.sh
source "$(dirname "$0")/check.sh"

# Waits for FILE to exist, at most the deadline.
wait_for() {
    local tenths=0
    until [ -e "$1" ]; do
        [ "$tenths" -lt $((DEADLINE_SECONDS * 10)) ] || return 1
        sleep 0.1
        tenths=$((tenths + 1))
    done
}

# One run of the runner in a shell of its own, with CPUS as the machine's.
run_stages() { # CASE CPUS...
    local case=$1
    shift
    mkdir -p "$work/$case"
    (
        cd "$work/$case"
        # shellcheck source=../../scripts/lib/common.sh
        source "$lib/common.sh"
        # shellcheck source=../../scripts/lib/stages.sh
        source "$lib/stages.sh"
        machine_cpus=("$@")
        proctex_allowed_cpus() { printf '%s\n' "${machine_cpus[@]}"; }
        taskset() { echo "$2" >"cpus-of-$3"; }
        mark() { touch "$1"; }
        cpus_now() { cat "cpus-of-$BASHPID"; }

        # With two slots each waits for the other to have started, so that
        # they pass only side by side; with one, the second passes only
        # where the first has ended before it started.
        stage_first() {
            mark first-started
            cpus_now >first-cpus
            if [ "$case" = two-slots ]; then wait_for second-started; fi
            mark first-done
        }
        stage_second() {
            mark second-started
            cpus_now >second-cpus
            if [ "$case" = two-slots ]; then wait_for first-started; else [ -e first-done ]; fi
            mark second-done
        }
        stage_after_first() { [ -e first-done ] && mark after-first-ran; }
        stage_failing() {
            printf 'line %s\n' 1 2 3
            return 3
        }
        stage_after_failing() { mark after-failing-ran; }
        stage_skipping() {
            echo "SKIP: no such machine here"
            return 77
        }
        for name in first second after_first failing after_failing skipping; do
            after=
            case $name in after_first) after=first ;; after_failing) after=failing ;; esac
            proctex_add_stage "$name" "$after" "the $name stage" "stage_$name"
        done
        proctex_add_stage arguments "" "the arguments stage" \
            bash -c 'printf "%s|" "$#" "$@" >arguments-given' bash "two words" '$HOME' "" 'a * b' last
        set +e
        proctex_run_stages "$work/$case/logs" 2>summary
        echo "$?" >status
    )
}

run_stages two-slots 0 1 2 3
cd "$work/two-slots"
check "two slots: the first two stages ran side by side" test -e first-done -a -e second-done
check "two slots: on CPUs of their own" [ "$(cat first-cpus)" != "$(cat second-cpus)" ]
check "two slots: a stage ran once the one before it had passed" [ -e after-first-ran ]
check "two slots: the run's status is the failing stage's" [ "$(cat status)" = 3 ]
check "two slots: the failing stage's whole log is shown" grep -qzP 'line 1\nline 2\nline 3\n' summary
check "two slots: the stage after the failing one did not run" [ ! -e after-failing-ran ]
check "two slots: the summary says why it did not run" grep -q 'not run, as failing did not pass' summary
check "two slots: a stage that skipped itself says so, with its reason" grep -q 'SKIP: no such machine here' summary
check "two slots: the summary times every stage that ran" \
    [ "$(grep -cE '^[^:]*: the [a-z_]+ stage: [^,]*in [0-9]+ s on CPUs' summary)" = 6 ]
check "two slots: a stage's command got its arguments as given, none expanded" \
    [ "$(cat arguments-given)" = '5|two words|$HOME||a * b|last|' ]

run_stages one-slot 0 1
cd "$work/one-slot"
check "one slot: the second stage started after the first had ended" [ -e second-done ]
check "one slot: every stage ran on all the CPUs" test "$(cat first-cpus)" = 0,1 -a "$(cat second-cpus)" = 0,1
check "one slot: the rest ran as with two" test -e after-first-ran -a ! -e after-failing-ran -a "$(cat status)" = 3

# A stage that never ends: its child waits, and its grandchild ignores the
# polite signal. The stage's deadline is the test's own 2 s; the run gets
# the test's deadline, which only a runner that waits for good reaches.
readonly HANG_DEADLINE_SECONDS=2
mkdir -p "$work/hanging"
cd "$work/hanging"
(
    # shellcheck source=../../scripts/lib/common.sh
    source "$lib/common.sh"
    PROCTEX_STAGE_DEADLINE_SECONDS=$HANG_DEADLINE_SECONDS
    # shellcheck source=../../scripts/lib/stages.sh
    source "$lib/stages.sh"
    proctex_allowed_cpus() { printf '%s\n' 0 1 2 3; }
    taskset() { :; }
    stage_hanging() {
        bash -c 'trap "" TERM; echo $$ >grandchild; exec sleep 600' &
        echo $! >child
        wait
    }
    stage_quick() { :; }
    proctex_add_stage hanging "" "the hanging stage" stage_hanging
    proctex_add_stage quick "" "the quick stage" stage_quick
    set +e
    proctex_run_stages logs 2>summary
    echo "$?" >status
) &
runner=$!
if ! wait_for status; then
    kill -KILL "$runner"
    echo 'never ended' >status
fi
# Everything it started has ended once the run ends, within the test's
# deadline. Not yet reaped counts as ended: in a build chroot the
# namespace's first process, which orphans go to, may never reap them.
running() {
    local line
    read -r line <"/proc/$1/stat" 2>/dev/null || return 1
    line=${line##*) }
    [ "${line%% *}" != Z ]
}
gone() {
    local pid tenths=0
    for pid in "$(cat child)" "$(cat grandchild)"; do
        while running "$pid"; do
            [ "$tenths" -lt $((DEADLINE_SECONDS * 10)) ] || return 1
            sleep 0.1
            tenths=$((tenths + 1))
        done
    done
}
check "a hanging stage: the run ended, with the status of a stage stopped at its deadline" [ "$(cat status)" = 124 ]
check "a hanging stage: the summary says it was stopped at its deadline" \
    grep -q "the hanging stage: FAILED with status 124: stopped at its deadline, $HANG_DEADLINE_SECONDS s" summary
check "a hanging stage: its log shows what it ran then" grep -q 'sleep 600' logs/hanging.log
check "a hanging stage: what it started is gone, what ignored SIGTERM too" gone
check "a hanging stage: the stage beside it passed" grep -q 'the quick stage: passed' summary
exit "$failed"
