// Every window fits the screen (1280x800 here, see UiTestSupport): every window and wizard step
// of the program, the wizard window at every step of each session kind, before and after a run
// whose status names a long query, and the main window's dialogs; long status texts are elided
// with the whole text as the tooltip.
#include "UiTestSupport.h"
#include "WindowCatalog.h"

#include "ui/UMainForm.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/editor/UWizardControls.h"
#include "session/UConvertSessionObjectFactory.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

using test::Child;

// The widget is no larger than the screen's free area, lies on it, and can be made smaller than
// the screen (it is not fixed at a size that does not fit).
void ExpectFitsTheScreen(QWidget* window) {
    SCOPED_TRACE(window->objectName().toStdString());
    const QRect available = window->screen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(test::TestScreenWidth, test::TestScreenHeight));
    EXPECT_LE(window->width(), available.width());
    EXPECT_LE(window->height(), available.height());
    EXPECT_TRUE(available.contains(window->geometry())) << "at " << window->x() << "," << window->y();
    EXPECT_LE(window->minimumSizeHint().width(), available.width());
    EXPECT_LE(window->minimumSizeHint().height(), available.height());
    EXPECT_LE(window->minimumWidth(), available.width());
}

class ScreenFit : public ::testing::Test {
protected:
    ~ScreenFit() override { QGuiApplication::setApplicationDisplayName(QString()); }
    test::TDialogRecorder Dialogs;
    test::TLoggedOnPair Pair{"create table people (id integer primary key, name text);"
                             "insert into people values (1, 'Ann'), (2, 'Bob');",
                             "fit"};
    TPellwickSessionObjectFactory Factory;
};

TEST(ScreenFitOfEveryWindow, EveryWindowAndWizardStepFitsTheScreen) {
    int visited = 0;
    test::VisitEveryWindow([&](const QString& name, QWidget* window) {
        SCOPED_TRACE(name.toStdString());
        ++visited;
        ExpectFitsTheScreen(window);
    });
    EXPECT_GT(visited, 20);
}

TEST_F(ScreenFit, EveryWizardDialogOfEveryKind) {
    for (const char* kind : {"TableToMongoCollection", "QueryToMongoCollection", "TableSetToMongoCollection",
                             "TableSetToMongoCollectionSet"}) {
        SCOPED_TRACE(kind);
        auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType(kind), Factory);
        TWizardWindow* window = wizard->Window();
        for (TWizardDlg* dialog : wizard->Dialogs()) {
            SCOPED_TRACE(dialog->windowTitle().toStdString());
            window->ShowPage(dialog);
            window->show();
            ExpectFitsTheScreen(window);
            EXPECT_GT(window->maximumWidth(), window->minimumWidth()) << "resizable";
            window->hide();
        }
    }
}

TEST_F(ScreenFit, ALongQueryInTheRunStatusIsElidedAndTheConvertDialogStaysOnScreen) {
    auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType("QueryToMongoCollection"), Factory);
    TWizardDlg* source = wizard->Dialogs().at(0);
    TWizardWindow* window = wizard->Window();
    window->show();
    QString sql = "select id, name from people where name not in ('";
    for (int i = 0; i < 300; ++i) sql += QString("nobody%1', '").arg(i);
    sql += "x')";
    Child<QPlainTextEdit>(source, "edtSql")->setPlainText(sql);
    Child<QPushButton>(source, "btnGetFields")->click();
    Child<QPushButton>(source, "btnNext")->click();
    ASSERT_TRUE(wizard->DestDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
    // A long collection name: the status names it in full after the shortened query.
    Child<QComboBox>(wizard->DestDialog(), "cbbDestCollection")->setEditText("orders_" + QString("x").repeated(180));
    Child<QPushButton>(wizard->DestDialog(), "btnNext")->click();
    ASSERT_TRUE(wizard->SummaryDialog()->isVisible()) << Dialogs.Messages.join("|").toStdString();
    ExpectFitsTheScreen(window);
    Child<QPushButton>(wizard->SummaryDialog(), "btnNext")->click();

    TConvertDlg* convert = wizard->ConvertDialog();
    ASSERT_TRUE(convert->isVisible());
    auto* status = Child<TElidedLabel>(convert, "lblMessage");
    ASSERT_GT(status->fontMetrics().horizontalAdvance(status->text()), test::TestScreenWidth)
        << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), status->text());
    EXPECT_NE(status->ShownText(), status->text());
    EXPECT_TRUE(status->ShownText().endsWith(QChar(0x2026))) << status->ShownText().toStdString();
    ExpectFitsTheScreen(window);
    for (QPushButton* button : {convert->BackButton(), convert->CloseButton(), convert->SaveSessionButton(),
                                convert->ViewButton(), convert->StopButton()})
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
            << button->objectName().toStdString();

    // A window made larger than the screen by hand is brought back onto it when shown again.
    window->hide();
    window->resize(3000, 2000);
    window->show();
    ExpectFitsTheScreen(window);
}

TEST_F(ScreenFit, MainWindowAndItsDialogs) {
    TMainForm& main = Pair.MainWindow();
    main.show();
    ExpectFitsTheScreen(&main);
    TStartTaskDlg start(&main);
    start.show();
    ExpectFitsTheScreen(&start);
    TPellwickInfoDlg info(&main);
    info.SetInfo(QString("x").repeated(5000));
    info.show();
    ExpectFitsTheScreen(&info);
    main.LogonForm().show();
    ExpectFitsTheScreen(&main.LogonForm());
    main.LogonForm().hide();
}

} // namespace
} // namespace corvessa
