// Wrapping flow placement for widgets that lay out chips by hand (Qt Quick's Flow can neither
// grow an item nor centre items vertically on their row).
//
// `place(items, width, gap, inset)` puts the items left to right, starting a new row at the left
// edge when the next item (with the gap before it) does not fit into the width left on the row;
// an item that starts a row stays on it even when it is wider than the flow. Rows are `gap`
// apart and as high as their tallest item, and each item is centred vertically on its row. An
// item `{ w, h }` keeps its width; an item `{ grow: min, h }` is at least `min` wide and takes all
// the width left on its row. `inset` is the empty space at the left of every row.
//
// Returns `{ items: [{ x, y, w, h }], height, width }`: the places in item order, the flow's
// height (0 without items) and its preferred width (all items on one row at their least widths).
.pragma library

function place(items, width, gap, inset) {
    const out = []
    const rows = []
    let row = null
    const room = width - inset
    let preferred = inset
    for (let i = 0; i < items.length; ++i) {
        const it = items[i]
        const w = it.grow !== undefined ? it.grow : it.w
        preferred += (i > 0 ? gap : 0) + w
        if (row === null || (row.members.length > 0 && row.used + gap + w > room)) {
            row = { members: [], used: 0, h: 0 }
            rows.push(row)
        }
        const x = inset + row.used + (row.members.length > 0 ? gap : 0)
        row.used = x - inset + w
        row.h = Math.max(row.h, it.h)
        out.push({ x: x, y: 0, w: w, h: it.h })
        row.members.push(i)
    }
    let top = 0
    for (let r = 0; r < rows.length; ++r) {
        const rw = rows[r]
        const spare = Math.max(0, room - rw.used)
        let shift = 0
        for (const i of rw.members) {
            const slot = out[i]
            slot.x += shift
            if (items[i].grow !== undefined) {
                slot.w += spare
                shift += spare
            }
            slot.y = top + (rw.h - slot.h) / 2
        }
        top += rw.h + (r + 1 < rows.length ? gap : 0)
    }
    return { items: out, height: top, width: preferred }
}
