#!/bin/bash
# tsan_test.sh PROGRAM TSAN_PROGRAM FILTER
# Runs the ThreadSanitizer build's cases that FILTER picks, once it holds every case the filter
# picks from the program of the main build (the sub-build may make it from fewer files).
set -e
# Full case names, sorted: the order of the list follows the order the files were linked in.
cases() { "$1" --gtest_list_tests "--gtest_filter=$2" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | sort; }
if ! diff <(cases "$1" "$3") <(cases "$2" "$3") >&2; then
    echo "the ThreadSanitizer build of $(basename "$2") lacks cases the filter picks" >&2
    exit 1
fi
exec "$2" "--gtest_filter=$3"
