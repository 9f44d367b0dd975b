// No window shows a text cut short at its default size: every label, header section, table cell,
// combo box and button of every window and wizard step has room for its text. The finder itself
// is checked first on widgets made too small on purpose.
#include "ClippedText.h"
#include "UiTestSupport.h"
#include "WindowCatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

TEST(ClippedText, TheFinderReportsEachKindOfClippedText) {
    struct Case {
        const char* Kind;
        std::function<QWidget*(QWidget* parent)> Make;
        // Takes the room the text needs away from the widget.
        std::function<void(QWidget*)> Squeeze = [](QWidget* widget) { widget->setFixedWidth(60); };
    };
    auto narrowColumns = [](QWidget* widget) {
        auto* grid = qobject_cast<QTableWidget*>(widget);
        for (int column = 0; column < grid->columnCount(); ++column)
            grid->setColumnWidth(column, 50);
    };
    const Case cases[] = {
        {"label", [](QWidget* parent) { return new QLabel("Save the session under this name", parent); }},
        {"wrapped label",
         [](QWidget* parent) {
             auto* label =
                 new QLabel("Save Session (Convert Table To Collection: customers to customers)", parent);
             label->setWordWrap(true);
             return label;
         },
         [](QWidget* widget) { widget->setFixedSize(200, widget->fontMetrics().height()); }},
        {"header",
         [](QWidget* parent) {
             auto* grid = new QTableWidget(1, 2, parent);
             grid->setHorizontalHeaderLabels({"Include", "Destination Item"});
             grid->horizontalHeader()->setStretchLastSection(false);
             grid->resizeColumnsToContents();
             return grid;
         },
         narrowColumns},
        {"cell",
         [](QWidget* parent) {
             auto* grid = new QTableWidget(1, 1, parent);
             grid->setItem(0, 0, new QTableWidgetItem("orders_2026_archive_of_the_year"));
             grid->resizeColumnsToContents();
             return grid;
         },
         narrowColumns},
        {"combo box",
         [](QWidget* parent) {
             auto* box = new QComboBox(parent);
             box->addItem("To Be Created collection name");
             return box;
         }},
        {"check box", [](QWidget* parent) { return new QCheckBox("Do not show on start", parent); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* widget = c.Make(&window);
        layout->addWidget(widget);
        window.resize(400, 300);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(test::ClippedTexts(&window).isEmpty())
            << test::ClippedTexts(&window).join("\n").toStdString();
        c.Squeeze(widget);
        QApplication::processEvents();
        EXPECT_FALSE(test::ClippedTexts(&window).isEmpty());
    }
}

TEST(ClippedText, NoWindowOrWizardStepCutsItsTextShort) {
    int visited = 0;
    test::VisitEveryWindow([&](const QString& name, QWidget* window) {
        ++visited;
        const QStringList clipped = test::ClippedTexts(window);
        EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ":\n" << clipped.join("\n").toStdString();
    });
    EXPECT_GT(visited, 20);
}

// Fonts half as large again, as on a screen of 144 dpi whose pixels Qt does not scale: sizes fixed
// in pixels that do not grow with the font show here.
TEST(ClippedText, NoWindowCutsItsTextShortWithLargerFonts) {
    const QFont normal = QApplication::font();
    QFont larger = normal;
    larger.setPointSizeF(normal.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    test::VisitEveryWindow([&](const QString& name, QWidget* window) {
        const QStringList clipped = test::ClippedTexts(window);
        EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ":\n" << clipped.join("\n").toStdString();
    });
    QApplication::setFont(normal);
}

} // namespace
} // namespace corvessa
