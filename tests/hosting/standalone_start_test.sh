#!/usr/bin/env bash
# The Standalone program, given an environment variable, an argument, a working
# folder or a name in a font folder of bytes that are not UTF-8 text (an overlong
# NUL, C0 80, and a long tail), ends at once with exit status 2 and says which one,
# before any of it is decoded as text.
#
#   standalone_start_test.sh LUMIVANE_STANDALONE
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crafted=$(printf '/tmp/nul\xc0\x80%0200d' 0 | tr 0 x)
failed=0

# Each case: what the message names, then the command's environment and arguments.
check()
{
    local named=$1
    shift
    local status=0
    timeout 20 env -u DISPLAY HOME="$work" LUMIVANE_UPDATE_HOST=none "$@" > "$work/output.log" 2>&1 || status=$?
    if [ "$status" -ne 2 ] || ! grep -q -- "$named is not UTF-8 text" "$work/output.log"; then
        echo "case '$named': exit status $status, output:" >&2
        cat "$work/output.log" >&2
        failed=1
    fi
}

check "HOME" HOME="$crafted" "$program"
check "TMPDIR" TMPDIR="$crafted" "$program"
check "argument 1" "$program" "$crafted"
check "argument 2" "$program" --plain "$crafted"

# The working folder, which the framework's font scan decodes, and a name in a
# font folder, which it lists.
mkdir "$work/$(basename "$crafted")" "$work/fonts" "$work/fonts/deep"
touch "$work/fonts/deep/$(basename "$crafted").ttf"
(cd "$work/$(basename "$crafted")" && check "the working folder" "$program")
check "a name in the font folder $work/fonts/deep" JUCE_FONT_PATH="$work/fonts" "$program"

exit "$failed"
