// The look of the windows: the Fusion style; a palette that follows the chosen colour scheme,
// with error, notice and syntax colours that stay readable on it; the icon set drawn from its
// resources at every size; icons beside the text of every toolbar button, on the object trees
// and the start page, and the program's icon on every window.
#include "UiTestSupport.h"

#include "session/UConvertSessionObjectFactory.h"
#include "ui/UAppearance.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/USqlForm.h"
#include "ui/editor/UConvertWizard.h"

#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel from 0 to 1 is first made linear, then the three are
    // weighted, with green counting most.
    auto luminance = [](const QColor& colour) {
        auto channel = [](double value) {
            // Small values are scaled straight down. Larger ones follow the power curve, for
            // example 0.5 gives about 0.214.
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    // The 0.05 offset keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21,
    // and a colour against itself gives 1.
    return (lighter + 0.05) / (darker + 0.05);
}

// Puts the scheme's palette in force while alive, then the one the tests run with.
struct TSchemeInForce {
    explicit TSchemeInForce(TColorScheme scheme) { ApplyColorScheme(scheme); }
    // Restoring through PreferredColorScheme means later tests get the scheme the environment
    // chooses, not the one forced here.
    ~TSchemeInForce() { ApplyColorScheme(PreferredColorScheme()); }
    TSchemeInForce(const TSchemeInForce&) = delete;
    TSchemeInForce& operator=(const TSchemeInForce&) = delete;
};

TEST(Appearance, TheEnvironmentChoosesTheColorSchemeAndTheStyleIsFusion) {
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // The value is copied at once because setenv may invalidate the pointer getenv returned; it is
    // put back at the end so later tests see the same environment.
    const char* before = std::getenv("CORVESSA_COLOR_SCHEME");
    const std::string kept = before ? before : "";
    for (const auto& [value, scheme] :
         {std::pair{"dark", TColorScheme::Dark}, std::pair{"light", TColorScheme::Light}}) {
        ::setenv("CORVESSA_COLOR_SCHEME", value, 1);
        // PreferredColorScheme reads the variable at each call, so the loop sees both settings in
        // turn.
        EXPECT_EQ(PreferredColorScheme(), scheme) << value;
    }
    if (before)
        ::setenv("CORVESSA_COLOR_SCHEME", kept.c_str(), 1);
    else
        ::unsetenv("CORVESSA_COLOR_SCHEME");
}

TEST(Appearance, TextColoursReadWellOnTheirPalette) {
    for (const TColorScheme scheme : {TColorScheme::Light, TColorScheme::Dark}) {
        SCOPED_TRACE(scheme == TColorScheme::Dark ? "dark" : "light");
        TSchemeInForce inForce(scheme);
        const QPalette palette = QApplication::palette();
        // The palette just applied must be the one that DarkPaletteInUse reports.
        EXPECT_EQ(DarkPaletteInUse(), scheme == TColorScheme::Dark);
        const QColor base = palette.color(QPalette::Base);
        const QColor window = palette.color(QPalette::Window);
        // 7.0 is the stricter level for body text. The coloured messages below need 4.5, and
        // selections and syntax colours need 3.0.
        EXPECT_GE(Contrast(palette.color(QPalette::Text), base), 7.0);
        EXPECT_GE(Contrast(palette.color(QPalette::WindowText), window), 7.0);
        EXPECT_GE(Contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)),
                  3.0);
        EXPECT_GE(Contrast(ErrorTextColor(), base), 4.5);
        EXPECT_GE(Contrast(ErrorTextColor(), window), 4.5);
        EXPECT_GE(Contrast(NoticeTextColor(), window), 4.5);
        EXPECT_GE(Contrast(SuccessTextColor(), window), 4.5);

        // The syntax colours of the two editors, made under the scheme.
        test::TLoggedOnPair pair("create table t (a);", "look");
        // The forms are built after TSchemeInForce applies the palette, so their highlighters take
        // that scheme's colours.
        TSqlForm sql(pair.DB);
        sql.Editor()->setPlainText("select 'text', 12 from t -- note");
        TMongoQueryForm mongo(pair.Mongo);
        mongo.Editor()->setPlainText("db.t.find({\"a\": 1, b: true, $or: \"x\"}) // note");
        for (QPlainTextEdit* editor : {sql.Editor(), mongo.Editor()}) {
            const QTextLayout* layout = editor->document()->firstBlock().layout();
            // The formats of the first block are the highlighter's ranges. If the list were empty,
            // the loop below would pass without checking anything, so the test stops here instead.
            ASSERT_FALSE(layout->formats().isEmpty());
            for (const QTextLayout::FormatRange& range : layout->formats())
                EXPECT_GE(Contrast(range.format.foreground().color(), base), 3.0)
                    << range.format.foreground().color().name().toStdString();
        }
    }
}

TEST(Appearance, EveryIconOfTheSetIsDrawnAtEverySize) {
    const QStringList names = QDir(":/icons").entryList({"*.svg"});
    // Requiring at least 20 files ensures the resources are really linked; an empty list would
    // otherwise pass the loops.
    ASSERT_GE(names.size(), 20);
    for (const QString& file : names) {
        for (const int size : {16, 24, 32, 48, 96}) {
            const QImage image = QIcon(":/icons/" + file).pixmap(size, size).toImage();
            // A pixmap may come back smaller than asked, and then the pixel loop would read past
            // its edge, so the test stops.
            ASSERT_EQ(image.width(), size) << file.toStdString() << " at " << size;
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            // More than a tenth of the pixels must be at least partly opaque. At 16 px that means
            // more than 25 of the 256 pixels.
            EXPECT_GT(painted, size * size / 10) << file.toStdString() << " at " << size;
        }
    }
    EXPECT_FALSE(ApplicationIcon().isNull());
    EXPECT_FALSE(ThemeIcon("corvessa-table").isNull());
}

TEST(Appearance, ToolbarsTreesStartPageAndWindowsCarryIcons) {
    test::TLoggedOnPair pair("create table customers (id integer primary key, name text);"
                             "create view names as select name from customers;",
                             "look");
    pair.Mongo.GetConnection().RunCommand("{insert: \"people\", documents: [{_id: 1}]}");
    TMainForm& main = pair.MainWindow();
    // Running a query in each form brings up the SQL, query and grid toolbars that are checked
    // below.
    main.SqlForms().OpenAndRun("Source SQLite:", "select * from customers");
    main.MongoForms().OpenAndRun("", "db.people.find()");
    for (const char* name : {"tbMain", "tbSql", "tbQuery", "nvGrid"}) {
        SCOPED_TRACE(name);
        auto* bar = test::Child<QToolBar>(&main, name);
        EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        int buttons = 0;
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            // Buttons without text are skipped, and so is the extension button that Qt adds when a
            // bar overflows.
            if (button->text().isEmpty() || button->objectName() == "qt_toolbar_ext_button") continue;
            ++buttons;
            EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon)
                << button->text().toStdString();
        }
        // At least four counted buttons per bar, so a bar whose buttons were all skipped cannot
        // pass.
        EXPECT_GE(buttons, 4);
    }
    for (QTreeWidget* tree : {main.SourceTree(), main.TargetTree()}) {
        int items = 0;
        // The iterator visits every item at every depth, so folders and objects both need an icon.
        for (QTreeWidgetItemIterator it(tree); *it; ++it, ++items)
            EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
        EXPECT_GE(items, 3);
    }
    TStartTaskDlg start(&main);
    // Each of the four task kinds has one open-saved button and one wizard button, named with the
    // kind's number.
    for (int kind = 0; kind < 4; ++kind)
        for (const QString& name : {QString("btnOpenSaved%1").arg(kind), QString("btnWizard%1").arg(kind)})
            EXPECT_FALSE(test::Child<QPushButton>(&start, name)->icon().isNull()) << name.toStdString();

    TPellwickSessionObjectFactory factory;
    auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType("TableToMongoCollection"), factory);
    // The program's icon is the application's, which every window without one of its own shows.
    ASSERT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(),
              ApplicationIcon().pixmap(32, 32).toImage());
    // Windows without their own icon report the application icon's cache key. A window that sets a
    // different icon, even one that looks alike, fails the check below.
    const qint64 programIcon = QApplication::windowIcon().cacheKey();
    for (QWidget* window :
         {static_cast<QWidget*>(&main), static_cast<QWidget*>(&start),
          static_cast<QWidget*>(wizard->Dialogs().at(0)), static_cast<QWidget*>(&main.LogonForm())})
        EXPECT_EQ(window->windowIcon().cacheKey(), programIcon) << window->objectName().toStdString();
}

} // namespace
} // namespace corvessa
