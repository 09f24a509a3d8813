#!/usr/bin/env bash
# Checks the built plug-in bundles: arguments are the VST3 module, the LV2 bundle
# folder, the Standalone program and the LV2 URI.
set -euo pipefail

vst3_module=$1
lv2_bundle=$2
standalone=$3
uri=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$vst3_module" ] || fail "no VST3 module at $vst3_module"
case "$vst3_module" in
    */Lumivane.vst3/Contents/*) ;;
    *) fail "VST3 module is not inside Lumivane.vst3: $vst3_module" ;;
esac

[ -x "$standalone" ] || fail "no Standalone program at $standalone"

[ -f "$lv2_bundle/manifest.ttl" ] || fail "no manifest.ttl in $lv2_bundle"
grep -q "<$uri>" "$lv2_bundle/manifest.ttl" || fail "manifest.ttl does not name <$uri>"

listed=$(LV2_PATH="$(dirname "$lv2_bundle")" lv2ls)
echo "$listed" | grep -qx "$uri" || fail "lv2ls does not list $uri (it lists: $listed)"

echo "bundles OK: $(basename "$(dirname "$(dirname "$(dirname "$vst3_module")")")"), $(basename "$lv2_bundle"), $(basename "$standalone")"
