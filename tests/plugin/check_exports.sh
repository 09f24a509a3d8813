#!/usr/bin/env bash
# Checks what each built plug-in binary hands the dynamic linker: every binary
# exports its format's entry points alone, and none holds a symbol the linker
# would bind process-wide (STB_GNU_UNIQUE), so that two copies of the plug-in in
# one host share nothing and each unloads with its last instance.
#
#     check_exports.sh BINARY "ENTRY POINT ..." [BINARY "ENTRY POINT ..."]...
set -euo pipefail

failed=0

while [ $# -ge 2 ]; do
    binary=$1
    allowed=$2
    shift 2
    [ -f "$binary" ] || { echo "FAIL: no binary at $binary" >&2; failed=1; continue; }

    # The defined dynamic symbols: type, binding and name. A name with another
    # library's version is that library's data, copied into a program at its link.
    symbols=$(readelf --dyn-syms -W "$binary" | awk 'NR > 3 && $7 != "UND" && $8 != "" && $8 !~ /@/ { print $4, $5, $8 }')

    unique=$(echo "$symbols" | awk '$2 == "UNIQUE" { print $3 }')
    if [ -n "$unique" ]; then
        echo "FAIL: $(basename "$binary") holds unique symbols:" >&2
        echo "$unique" | c++filt | awk 'NR <= 20 { print "    " $0 }' >&2
        failed=1
    fi

    # Section and file symbols name no code or data of the binary's.
    exported=$(echo "$symbols" | awk '$1 != "SECTION" && $1 != "FILE" { print $3 }' | sort -u)
    extra=$(comm -23 <(echo "$exported" | grep . || true) <(printf '%s\n' $allowed | sort -u))
    if [ -n "$extra" ]; then
        echo "FAIL: $(basename "$binary") exports more than its entry points ($allowed):" >&2
        echo "$extra" | c++filt | awk 'NR <= 20 { print "    " $0 }' >&2
        failed=1
    fi

    missing=$(comm -13 <(echo "$exported") <(printf '%s\n' $allowed | sort -u))
    if [ -n "$missing" ]; then
        echo "FAIL: $(basename "$binary") does not export: $missing" >&2
        failed=1
    fi
done

[ "$failed" = 0 ] && echo "exports OK"
exit "$failed"
