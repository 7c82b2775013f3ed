# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# Reads the table of desktops (tests/desktops.table) and prints every field
# of every row, a row's Like taken in, one "DESKTOP<TAB>FIELD<TAB>VALUE" a
# line, the rows in the table's order. A field given more than once
# (Known-Skip) prints a line each; More-Packages is added to the Packages
# taken from Like. Fails, naming the line, on what it cannot read. The one
# reader of the table: CMake, the C++ (through CMake) and the shell all read
# what it prints.
#
#   awk -f desktop-table.awk tests/desktops.table

function fail(why) {
    printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"
    failed = 1
    exit 1
}

function finish_row(    name, like, field, i, more) {
    if (current == "") return
    name = current
    like = value[name, "Like"]
    if (like != "") {
        if (!((like, "Desktop") in value)) fail("row " name ": Like names no row above: " like)
        more = (name, "More-Packages") in value
        for (i = 1; i <= field_count[like]; i++) {
            field = field_name[like, i]
            if (field == "Like" || field == "Desktop" || field == "More-Packages") continue
            if ((name, field) in value) continue
            add_field(name, field, value[like, field])
        }
        if (more) value[name, "Packages"] = value[name, "Packages"] " " value[name, "More-Packages"]
    }
    current = ""
}

function add_field(name, field, text) {
    if (!((name, field) in value)) field_name[name, ++field_count[name]] = field
    value[name, field] = text
}

BEGIN { FS = "\n"; current = ""; rows = 0 }

/^#/ { next }

/^[ \t]*$/ { finish_row(); next }

{
    colon = index($0, ":")
    if (colon == 0) fail("not \"Field: value\": " $0)
    field = substr($0, 1, colon - 1)
    text = substr($0, colon + 1)
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    if (field == "Desktop") {
        finish_row()
        if ((text, "Desktop") in value) fail("a second row named " text)
        current = text
        order[++rows] = text
        add_field(text, "Desktop", text)
        next
    }
    if (current == "") fail("a field before the first Desktop: " $0)
    if (text ~ /[][;]/) fail("a value holds \";\", \"[\" or \"]\", which CMake's lists cannot: " $0)
    if (field == "Known-Skip") {
        if (index(text, "|") == 0) fail("Known-Skip is TEXT | WHY: " $0)
        skips[current, ++skip_count[current]] = text
        own_skips[current] = 1
        next
    }
    if ((current, field) in value) fail("row " current " gives " field " twice")
    add_field(current, field, text)
}

END {
    if (failed) exit 1
    finish_row()
    split("Family Compositor Through Start Keys Frame", required, " ")
    for (r = 1; r <= rows; r++)
        for (i = 1; i in required; i++)
            if (value[order[r], required[i]] == "") {
                printf "%s: row %s gives no %s, nor does its Like\n", FILENAME, order[r], required[i] > "/dev/stderr"
                exit 1
            }
    for (r = 1; r <= rows; r++) {
        name = order[r]
        for (i = 1; i <= field_count[name]; i++) {
            field = field_name[name, i]
            if (field == "Like" || field == "More-Packages") continue
            printf "%s\t%s\t%s\n", name, field, value[name, field]
        }
        # A row's skips are its own, or else its Like row's, and so on up.
        from = name
        while (!(from in own_skips) && value[from, "Like"] != "") from = value[from, "Like"]
        for (i = 1; i <= skip_count[from]; i++) printf "%s\tKnown-Skip\t%s\n", name, skips[from, i]
    }
}
