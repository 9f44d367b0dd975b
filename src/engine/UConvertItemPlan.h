// The plan of one conversion item: the source columns, the column choice and the field names the
// item's selection found in the saved session and the dictionaries. The item's preparation works
// on its own plan, so a run leaves the session's option models as they were loaded or edited.
#pragma once

#include <string>
#include <vector>

namespace corvessa {

class TDestOptions;
class TSourceOptions;

struct TConvertItemPlan {
    // The source's column names and sample rows; SourceRead says the selection has just read them
    // for this item, otherwise the preparation reads them.
    bool SourceRead = false;
    std::vector<std::string> OriginColumnNames;
    std::vector<std::vector<std::string>> SampleRows;
    // The item's column choice: indexes into OriginColumnNames as text (-1: not found), and names.
    std::vector<std::string> Columns;
    std::vector<std::string> SelectedColumnNames;
    // DestRead says the selection has just read the destination (its existing fields) for this
    // item, otherwise the preparation reads it.
    bool DestRead = false;
    // The destination field names, in the order of the chosen columns.
    std::vector<std::string> Fields;
};

// The plan of the item the options point at: their column choice, what they last read of the
// source, and their field list.
TConvertItemPlan PlanItem(const TSourceOptions& source, const TDestOptions& dest, bool sourceRead,
                          bool destRead);

} // namespace corvessa
