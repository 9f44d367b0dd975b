// Pictures of every session wizard step for the README, taken when CORVESSA_SCREENSHOT_DIR names
// a folder (scripts/screenshots.sh); skipped otherwise.
#include "../UiTestSupport.h"

#include "app/UClassRegistration.h"
#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/editor/UEditorRegistration.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// The wizard's window at the step it shows.
void Picture(const TConvertWizard& wizard, const QString& file) {
    // Shows the window and pumps events ten times so layout and painting settle before the grab. A
    // failed ASSERT here returns only from this helper, not from the test.
    QWidget* window = wizard.Window();
    window->show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
    // A saved file of 1000 bytes or fewer fails.
    EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
}

TEST(Screenshots, SessionWizardDialogs) {
    const char* folder = std::getenv("CORVESSA_SCREENSHOT_DIR");
    // A missing or empty variable skips the test before anything is created or registered.
    if (!folder || !*folder) GTEST_SKIP() << "CORVESSA_SCREENSHOT_DIR is not set";
    const QDir out(QString::fromUtf8(folder));
    // mkpath also creates any missing parent folders.
    QDir().mkpath(out.path());
    RegisterAllClasses();
    RegisterEditorClasses();

    test::TDialogRecorder dialogs;
    test::TLoggedOnPair pair("create table customers (id integer primary key, name text, city text);"
                             "insert into customers values (1, 'Ann Lee', 'Oslo'), (2, 'Bo Ma', 'Lyon'),"
                             " (3, 'Cy Ode', 'Turku');"
                             "create table orders (id integer primary key, customer integer, total real);"
                             "insert into orders values (1, 1, 19.5), (2, 3, 7.25);",
                             "edshots");
    // One factory serves both wizards below.
    TPellwickSessionObjectFactory factory;

    // One table into one collection: every step, the last one after a run.
    auto one = NewConvertWizard(TConvertTypeOptions::FromConvertType("TableToMongoCollection"), factory);
    TWizardDlg* source = one->Dialogs().at(0);
    auto* tables = source->findChild<QComboBox*>("cbbSourceTable");
    tables->setCurrentIndex(tables->findText("customers"));
    // setCurrentIndex does not emit activated, so the signal is sent by hand to make the dialog
    // react as if a user had chosen the table.
    emit tables->activated(tables->currentIndex());
    Picture(*one, out.filePath("wizard-1-source.png"));
    source->findChild<QPushButton*>("btnNext")->click();
    Picture(*one, out.filePath("wizard-2-target.png"));
    one->DestDialog()->findChild<QPushButton*>("btnNext")->click();
    Picture(*one, out.filePath("wizard-3-summary.png"));
    // This Next runs the conversion, so the fourth picture shows the step after a run.
    one->SummaryDialog()->findChild<QPushButton*>("btnNext")->click();
    Picture(*one, out.filePath("wizard-4-convert.png"));
    // The first wizard is closed before the second one is made.
    one->CloseWizard();

    // Many tables into many collections: the source set, the collection set and the item map.
    auto many = NewConvertWizard(TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet"), factory);
    TWizardDlg* sourceSet = many->Dialogs().at(0);
    Picture(*many, out.filePath("wizard-n-source-set.png"));
    sourceSet->findChild<QPushButton*>("btnNext")->click();
    Picture(*many, out.filePath("wizard-n-target-set.png"));
    many->DestDialog()->findChild<QPushButton*>("btnNext")->click();
    Picture(*many, out.filePath("wizard-n-item-map.png"));
    // Item-map step: its Next leads to the summary, whose Next runs the conversion. No summary
    // picture is taken for this kind.
    many->Dialogs().at(2)->findChild<QPushButton*>("btnNext")->click();
    many->SummaryDialog()->findChild<QPushButton*>("btnNext")->click();
    Picture(*many, out.filePath("wizard-n-convert.png"));
}

} // namespace
} // namespace corvessa
