import QtQuick
import QtTest
import KorvelTest
import Korvel

// The About window driven through its interface as the controller would: its fixed geometry,
// the build row and its "Copied" caption, the tool rows, the toolkit badge, its callbacks and its
// colours.
Item {
    id: tc
    width: 200
    height: 100

    Component { id: harnessC; AboutHarness { show_licences: false } }
    Component { id: spyC; SignalSpy {} }

    TestCase {
        name: "AboutWindow"
        when: windowShown

        function cleanup() { Theme.dark = false }

        function make() {
            const h = createTemporaryObject(harnessC, tc)
            const a = h.about
            a.version = "2.1.1"
            a.build_line = "v2.1.1 · 1a2b3c4 · 14-12-2026"
            a.copyright_holders = "Korvel contributors"
            a.copyright_line = "© 2026 Korvel contributors. All rights reserved."
            a.support_url = "https://korvel.example/support"
            a.disclaimer = "This app is provided as is, without warranty of any kind. The authors "
                + "accept no claims for damage to files, data, discs or devices caused by its use. "
                + "Back up your photos, footage and sound before you ingest, delete or write metadata."
            AboutRows.set_tool_rows(a, [
                h.tool("exiftool", "12.57", "Artistic License or GPL", true),
                h.tool("FFmpeg", "5.1.8-0+deb12u1", "GPL-2.0-or-later", false),
                h.tool("Blackmagic RAW SDK", "–", "Blackmagic Design licence", false)])
            tryVerify(() => h.about_window.height > 500)
            waitForItemPolished(h.about_window.contentItem)
            return h
        }
        function spy(target, signal) {
            return createTemporaryObject(spyC, tc, { target: target, signalName: signal })
        }
        function n(h, name) { return h.named(h.about_window.contentItem, name) }

        function test_window_and_geometry() {
            const h = make()
            const w = h.about_window
            compare(w.title, "About Korvel")
            compare([w.width, w.minimumWidth, w.maximumWidth], [560, 560, 560])
            const column = n(h, "window_column")
            compare(w.height, column.height, "exactly as tall as its content")
            compare(w.minimumHeight, w.height)
            compare(h.rect(n(h, "content")).slice(0, 3), [40, 0, 480])
            compare(n(h, "content").topPadding, 24)
            const icon = n(h, "icon")
            compare(h.rect(icon), [40 + 192, 24, 96, 96])
            compare(h.rect(n(h, "separator")), [0, w.height - 65, 560, 1])
            const footer = n(h, "footer")
            compare(h.rect(footer), [0, w.height - 64, 560, 64])
            const lic = n(h, "licences_button"), close = n(h, "close_button")
            compare([lic.x, lic.y, lic.height], [40, 16, 32])
            compare([close.x + close.width, close.y, close.height], [520, 16, 32])
            fuzzyCompare(lic.width, Math.max(64, lic.children[0].implicitWidth + 32), 0.01)
            compare(close.kind, "primary")
            compare(n(h, "version_line").text, "Version 2.1.1")
            compare(n(h, "build_text").text, "Build v2.1.1 · 1a2b3c4 · 14-12-2026")
            compare(n(h, "support_link").x, 0)

            // A longer disclaimer makes the window taller, never wider.
            const before = w.height
            h.about.disclaimer = h.about.disclaimer + " " + h.about.disclaimer
            tryVerify(() => w.height > before)
            compare(w.width, 560)
            compare(w.height, column.height)
        }

        function test_build_row_and_copied_caption() {
            const h = make()
            const text = n(h, "build_text"), button = n(h, "copy_button"), row = n(h, "build_row")
            compare([button.width, button.height], [24, 24])
            compare(Probe.name(button), "Copy the build line")
            compare(button.mapToItem(row, 0, 0).x - (text.mapToItem(row, 0, 0).x + text.width), 12)
            const left = text.mapToItem(row, 0, 0).x
            fuzzyCompare(left + (text.width + 12 + 24) / 2, 240, 1, "the group is centred")
            compare(n(h, "copied_caption").item, null)

            h.about.copied = true
            const caption = n(h, "copied_caption")
            verify(caption.item !== null)
            compare(caption.item.text, "Copied")
            compare(caption.height, row.height)
            fuzzyCompare(text.mapToItem(row, 0, 0).x, left - (12 + caption.width) / 2, 1,
                         "the build text moves left by half of the caption and its gap")
            compare(caption.mapToItem(row, 0, 0).x - (button.mapToItem(row, 0, 0).x + 24), 12)
            h.about.copied = false
            compare(caption.item, null)
            fuzzyCompare(text.mapToItem(row, 0, 0).x, left, 1)

            const copies = spy(h.about, "copy_build")
            mouseClick(button)
            verify(Probe.press(button))
            compare(copies.count, 2)
            compare(h.about.copied, false, "the window changes nothing itself")
        }

        function test_tool_rows() {
            const h = make()
            const names = h.all_named(h.about_window.contentItem, "tool_name")
            compare(names.map(t => t.text), ["exiftool", "FFmpeg", "Blackmagic RAW SDK"])
            const versions = h.all_named(h.about_window.contentItem, "tool_version")
            const licences = h.all_named(h.about_window.contentItem, "tool_licence")
            const links = h.all_named(h.about_window.contentItem, "tool_link")
            // The version column fits the longest version; the licences start 12 after it.
            const vw = versions[1].implicitWidth
            verify(vw > 48, "the long version is wider than the narrowest column")
            for (let i = 0; i < 3; ++i) {
                const row = names[i].parent
                compare(row.width, 480)
                compare([names[i].x, names[i].width], [0, 136])
                compare([versions[i].x, versions[i].width], [148, Math.ceil(vw)])
                compare(licences[i].x, 148 + Math.ceil(vw) + 12)
                compare(names[i].height, row.height)
            }
            // Only the ExifTool row has the link; its licence column gives up the link's width.
            compare(links.map(l => l.visible), [true, false, false])
            const link = links[0]
            compare(link.item.text, "Preferences › Metadata")
            compare(link.x + link.width, 480)
            compare(licences[0].width, 480 - licences[0].x - 12 - link.width)
            compare([licences[1].width, licences[2].width], [480 - licences[1].x, 480 - licences[2].x])
            verify(Qt.colorEqual(licences[1].color, Theme.text_secondary))
            compare(versions[2].text, "–")
            // Nothing is cut: each version on one line, names and licences wrapped where needed.
            for (const t of versions) {
                compare(t.elide, Text.ElideNone)
                compare(t.lineCount, 1, t.text)
            }
            for (const t of names.concat(licences)) {
                verify(!t.truncated, t.text)
                verify(t.implicitHeight <= t.height, t.text)
            }
            // A name longer than its column wraps, and its row grows.
            AboutRows.set_tool_rows(h.about, [
                h.tool("Blackmagic RAW Software Development Kit", "–", "Blackmagic Design licence", false)])
            waitForItemPolished(h.about_window.contentItem)
            const long_name = h.all_named(h.about_window.contentItem, "tool_name")[0]
            verify(long_name.lineCount > 1)
            verify(!long_name.truncated)
            compare(long_name.parent.height, long_name.implicitHeight)
            compare(h.all_named(h.about_window.contentItem, "tool_version")[0].width, 48,
                    "a short version keeps the narrowest column")
            AboutRows.set_tool_rows(h.about, [
                h.tool("exiftool", "12.57", "Artistic License or GPL", true),
                h.tool("FFmpeg", "5.1.8-0+deb12u1", "GPL-2.0-or-later", false),
                h.tool("Blackmagic RAW SDK", "–", "Blackmagic Design licence", false)])
            waitForItemPolished(h.about_window.contentItem)
            const link_again = h.all_named(h.about_window.contentItem, "tool_link")[0]

            const prefs = spy(h.about, "open_metadata_prefs")
            mouseClick(link_again)
            compare(prefs.count, 1)
            verify(Probe.press(link_again.item))
            compare(prefs.count, 2)
            verify(h.about_window.visible, "the About window stays open")
        }

        function test_no_tool_rows() {
            const h = make()
            AboutRows.set_tool_rows(h.about, [])
            const section = n(h, "tools_section")
            compare(h.all_named(section, "tool_name").length, 0)
            const heading = section.children[0], note = n(h, "running_note")
            compare(section.height, 16 + heading.height + 8 + note.height + 16)
            compare(note.horizontalAlignment, Text.AlignLeft)
        }

        function test_toolkit_badge() {
            const h = make()
            const section = n(h, "toolkit_section"), badge = n(h, "toolkit_badge")
            const heading = section.children[0]
            compare(heading.text, "Built with")
            compare([badge.x, badge.width, badge.height], [0, 480, 112])
            compare(badge.y - (heading.y + heading.height), 8)
            compare(section.height, 16 + heading.height + 8 + 112 + 16)
            // The mark and the toolkit's name with the version running, inside the frame.
            const mark = n(h, "toolkit_mark"), line = n(h, "toolkit_line")
            compare([mark.x, mark.y, mark.width, mark.height], [24, 24, 64, 64])
            compare(n(h, "toolkit_mark_name").text, "Qt")
            verify(/^Qt 6\.\d+\.\d+$/.test(line.text), line.text)
            compare(line.text, h.about.toolkit_line)
            compare(line.x, 24 + 64 + 16)
            verify(line.x + line.width <= 480 - 24 && !line.truncated)
            fuzzyCompare(line.y + line.height / 2, 56, 1, "the line is centred on the mark")
            verify(badge.minimum_width <= 480)
            // Assistive technology sees the mark as an image and the line as a text, straight
            // under the window (the frame is no node of its own); the drawn name is no text.
            compare(Probe.role(mark), 0x28)
            compare(Probe.name(mark), "Qt")
            compare(Probe.role(line), 0x29)
            compare(Probe.name(line), line.text)
            compare(Probe.role(n(h, "toolkit_mark_name")), 0)
            compare(Probe.role(badge), -1)
            compare([Probe.parent_role(mark), Probe.parent_role(line)], [0x09, 0x09])
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(badge.color, dark ? "#242426" : "#FFFFFF"))
                verify(Qt.colorEqual(badge.border.color, dark ? "#38383A" : "#D1D1D1"))
                verify(Qt.colorEqual(mark.color, dark ? "#F2F2F7" : "#1D1D1F"))
                verify(Qt.colorEqual(n(h, "toolkit_mark_name").color, dark ? "#1C1C1E" : "#F5F5F5"))
                verify(Qt.colorEqual(line.color, Theme.text))
            }
            // A click on the badge asks for the toolkit's web site.
            const urls = spy(h.about, "open_url")
            mouseClick(badge, 300, 56)
            compare(urls.count, 1)
            compare(urls.signalArguments[0][0], "https://www.qt.io/")
        }

        function test_callbacks() {
            const h = make()
            const urls = spy(h.about, "open_url"), licences = spy(h.about, "open_licences")
            const dismisses = spy(h.about, "dismiss")
            mouseClick(n(h, "support_link"))
            compare(urls.count, 1)
            compare(urls.signalArguments[0][0], "https://korvel.example/support")
            h.about.support_url = "https://korvel.example/other"
            verify(Probe.press(n(h, "support_link")))
            compare(urls.signalArguments[1][0], "https://korvel.example/other")
            mouseClick(n(h, "licences_button"))
            compare(licences.count, 1)
            mouseClick(n(h, "close_button"))
            compare(dismisses.count, 1)
            verify(h.about_window.visible, "the window hides only when the controller says so")
        }

        function test_colours_and_screenshots() {
            const h = make()
            for (const dark of [false, true]) {
                Theme.dark = dark
                verify(Qt.colorEqual(h.about_window.color, dark ? "#1C1C1E" : "#F5F5F5"))
                verify(Qt.colorEqual(n(h, "separator").color, dark ? "#38383A" : "#D1D1D1"))
                for (const name of ["version_line", "build_text", "copyright_line", "disclaimer"])
                    verify(Qt.colorEqual(n(h, name).color, Theme.text_secondary), name)
                verify(Qt.colorEqual(n(h, "holders").color, Theme.text))
                h.about.copied = true
                wait(50)
                verify(n(h, "copied_caption").width > 30)
                Probe.shot(h.about_window.contentItem, "about_" + (dark ? "dark" : "light"))
                h.about.copied = false
            }
        }
    }
}
