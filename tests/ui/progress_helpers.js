// Helpers of the ingest progress window's Qt Quick Tests.
.pragma library

// The first item named `name` under `item` (itself included), through children, the items of
// loaders and the content of flickables and list views; null when there is none.
function find(item, name) {
    if (!item) return null
    if (item.objectName === name) return item
    const kids = Array.from(item.children || [])
    if (item.contentItem && kids.indexOf(item.contentItem) < 0) kids.unshift(item.contentItem)
    for (const k of kids) {
        const hit = find(k, name)
        if (hit) return hit
    }
    return null
}

// Every item named `name` under `item`, in tree order.
function find_all(item, name, out) {
    out = out || []
    if (!item) return out
    if (item.objectName === name) out.push(item)
    const kids = Array.from(item.children || [])
    if (item.contentItem && kids.indexOf(item.contentItem) < 0) kids.unshift(item.contentItem)
    for (const k of kids) find_all(k, name, out)
    return out
}

// The item's rectangle in the window's content: [x, y, width, height].
function rect(item, win) {
    const p = item.mapToItem(win.contentItem, 0, 0)
    return [p.x, p.y, item.width, item.height]
}

// What a loader shows: its item while active, else null.
function shown(loader) {
    return loader && loader.active ? loader.item : null
}

// A list of `n` file rows for a scenario step, each with one waiting cell per column.
function file_rows(n, columns) {
    const cells = []
    for (let c = 0; c < columns; ++c) cells.push({ text: "Waiting", state: 0 })
    return { file_rows: [{ repeat: n, item: { name: "C{i+1:04}.MP4", size: "1 GB", kind: 1,
                                               cells: cells } }] }
}
