#!/usr/bin/env bash
# One utils.o serves the main units of both revisions, so nothing that
# differs between them (a record's defaults, a constant, a function) may
# reach the utils unit: built with and without the debug revision's
# definition it must come out the same, byte for byte. On a difference this
# says what differs.
#
#   one_utils_unit.sh UTILS_OBJECT UTILS_OBJECT_WITH_DEBUG_DEFINITION
set -u
plain=$1 debug=$2
for object in "$plain" "$debug"; do
    [ -f "$object" ] || { echo "FAIL: no $object (build first)"; exit 1; }
done
if cmp -s "$plain" "$debug"; then
    echo "the utils unit is the same in both revisions"
    exit 0
fi
echo "FAIL: the utils unit differs when built with TARVOK_DEBUG_REVISION"
echo "--- symbols it defines (< without, > with)"
diff <(nm -S -C --defined-only "$plain") <(nm -S -C --defined-only "$debug")
echo "--- its code (< without, > with; first lines)"
diff <(objdump -d -C --no-show-raw-insn "$plain" | tail -n +4) \
     <(objdump -d -C --no-show-raw-insn "$debug" | tail -n +4) | head -n 40
exit 1
