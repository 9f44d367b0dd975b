// Engine tests' sink destination and item runner.
#include "engine/EngineTestSupport.h"

#include "base/UStrUtils.h"
#include "engine/USourceOptions.h"

namespace corvessa::test {

// When the test gives no fields and SourceColumns is set, the source's selected column names are
// copied in, so the writer gets one field per source column.
void TSinkDestOptions::ConfigureDataWriter() {
    if (Columns.empty() && SourceColumns != nullptr) Columns = *SourceColumns;
    Writer().SetColumns(Columns);
    Writer().SetDesc("To Collection: " + Collection);
}

// After the first N-to-1 step, the writer's fields are replaced by the column names given.
void TSinkDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    Writer().SetColumns(columnNames);
}

void TSinkContainOptions::ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) {
    // A reference dynamic_cast throws std::bad_cast if the destination is not a sink.
    auto& sink = dynamic_cast<TSinkDestOptions&>(destOptions);
    sink.Collection = DestNameFromSource(item.Name);
    sink.ClearColumns();
    Selected.push_back(item);
}

// For example, a row whose cells hold "1" and "a" becomes "1,a".
std::vector<std::string> WrittenTexts(const TTestDataWriter& writer) {
    std::vector<std::string> rows;
    for (const auto& row : writer.Written) {
        std::vector<std::string> texts;
        for (const auto& cell : row)
            texts.push_back(cell.Text);
        rows.push_back(JoinStrings(texts, ","));
    }
    return rows;
}

// Item, Dest, Rows and Misc are members, so the pointers wired here stay valid while the run
// lives. The source given must outlive it, since both Item and Dest.SourceColumns point into it.
TItemRun::TItemRun(TSourceOptions& source) {
    Dest.SourceColumns = &source.SelectedColumnNames;
    Rows.LoadRowsType = TLoadRowsType::All;
    Item.SourceOptions = &source;
    Item.DestOptions = &Dest;
    Item.RowsSelectOptions = &Rows;
    Item.MiscOptions = &Misc;
    Converter.Item = &Item;
}

} // namespace corvessa::test
