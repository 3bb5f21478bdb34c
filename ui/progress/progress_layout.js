// The arithmetic of the transfer window's layout, shared by its components: the equal columns of
// the Files table, the three stage columns, the vertical stacking of a column's blocks,
// and the scroll offset that keeps the current file row in view. Pure functions.
.pragma library

// Equal columns across `room`, each at least its minimum: the columns above their minimum all
// get the same width, what the others need beyond an equal share is taken from them.
function equal_columns(room, mins) {
    let share = mins.length > 0 ? room / mins.length : 0
    for (let round = 0; round < mins.length; ++round) {
        const wide = mins.filter(m => m > share)
        const open = mins.length - wide.length
        if (open === 0) break
        const next = (room - wide.reduce((a, b) => a + b, 0)) / open
        if (next === share) break
        share = next
    }
    return mins.map(m => Math.max(0, m, share))
}

// The widths of the Source, Ingest and Destinations columns of a stage row `width` wide (two
// 1-px dividers between them): 30 % each for the outer two, in whole pixels, the rest for the
// Ingest column, no column below its own minimum. When the Ingest column's minimum does not fit,
// the outer columns give way down to their minimums, equally.
function stage_columns(width, source_min, ingest_min, dest_min) {
    const third = Math.round(width * 0.3)
    let s = Math.max(third, source_min)
    let d = Math.max(third, dest_min)
    const missing = ingest_min - (width - 2 - s - d)
    if (missing > 0) {
        const s_slack = s - source_min
        const d_slack = d - dest_min
        const d_give = Math.min(d_slack, missing - Math.min(s_slack, missing / 2))
        s -= Math.min(s_slack, missing - d_give)
        d -= d_give
    }
    return [s, Math.max(ingest_min, width - 2 - s - d), d]
}

// The top edge of each block of a packed column: `heights` in order, null for a block that does
// not exist (it takes neither room nor spacing; its entry is where the next block would start).
function stack(top, spacing, heights) {
    const out = []
    let y = top
    let first = true
    for (const h of heights) {
        const present = h !== null && h !== undefined
        if (present && !first) y += spacing
        out.push(y)
        if (present) {
            y += h
            first = false
        }
    }
    return out
}

// The scroll offset that brings row `row` of a list of `count` rows, `pitch` px apart, into a
// view `visible` px high that is scrolled to `offset`: unchanged while the row is wholly visible
// (or no row is given), else the row's top at a third of the view, within the list's ends.
function keep_in_view(row, offset, visible, count, pitch) {
    if (row < 0) return offset
    const top = row * pitch
    if (top >= offset && top + pitch <= offset + visible) return offset
    return Math.max(0, Math.min(top - visible / 3, Math.max(count * pitch - visible, 0)))
}

// A count with a comma between groups of three digits.
function thousands(n) {
    const digits = String(Math.trunc(Math.abs(n)))
    let grouped = ""
    for (let i = 0; i < digits.length; ++i) {
        if (i > 0 && (digits.length - i) % 3 === 0) grouped += ","
        grouped += digits[i]
    }
    return n < 0 ? "-" + grouped : grouped
}
