// The installer's dialogs as the layer lays them out on this platform's
// font: every word-wrapped text lies inside its dialog and has the room it
// needs, so none loses a line at the top or the bottom.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

#include <climits>

#include "installer.h"
#include "pm/pmqt.h"

namespace {

TEST(InstallerLayout, EveryWrappedTextFitsInsideItsDialog) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    PmSetResources(0, qi::InstallerResources());
    for (const DLGTEMPLATEDEF& t : qi::InstallerResources().dialogs) {
        const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, t.id, nullptr);
        ASSERT_NE(dlg, 0u) << t.id;
        const QRect inside = PmWidgetFromHwnd(dlg)->rect();
        for (const DLGITEMDEF& item : t.items) {
            if (item.cls != WC_STATIC || !(item.style & DT_WORDBREAK)) continue;
            SCOPED_TRACE("dialog " + std::to_string(t.id) + ", text " + std::to_string(item.id));
            auto* label = qobject_cast<QLabel*>(PmWidgetFromHwnd(WinWindowFromID(dlg, item.id)));
            ASSERT_NE(label, nullptr);
            EXPECT_TRUE(inside.contains(label->geometry())) << "the text's rectangle leaves the dialog";
            const QRect needed = QFontMetrics(label->font()).boundingRect(
                QRect(0, 0, label->width(), INT_MAX), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
            EXPECT_LE(needed.height(), label->height()) << "the text needs more lines than its rectangle holds";
        }
        WinDestroyWindow(dlg);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

}  // namespace
