#!/usr/bin/env bash
# Fails when an object of the engine's library defines data in a writable section (.data,
# .bss, their thread-local forms): the engine keeps all of its state in caller-owned
# records. Symbols whose names begin with "__" or "DW.ref." are the toolchain's (sanitizers,
# profiling, the unwinder's personality pointer). .data.rel.ro holds constants that need a
# relocation (the vtable of std::thread's start record): the loader makes it read-only.
set -u
library=${1:?usage: no_writable_data.sh LIBRARY}
nm_tool=${NM:-nm}
found=$("$nm_tool" --defined-only --format=sysv "$library" 2>/dev/null |
    awk -F'|' 'NF >= 7 {
        name = $1; section = $7
        gsub(/ /, "", name); gsub(/ /, "", section)
        if (name ~ /^(__|DW\.ref\.)/) next
        if (section ~ /^\.data\.rel\.ro($|\.)/) next
        if (section ~ /^\.(data|bss|tdata|tbss)($|\.)/) print section "  " name
    }')
if [ -n "$found" ]; then
    echo "writable data in $library:"
    printf '%s\n' "$found" | c++filt
    exit 1
fi
if ! "$nm_tool" --defined-only "$library" | grep -q ' T '; then
    echo "no code found in $library: wrong file?"
    exit 1
fi
echo "no writable data in $library"
