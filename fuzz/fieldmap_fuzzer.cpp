// Fuzzes the field-map text of a many-to-many session: any text either sets the source selection
// and destination fields it names or raises a conversion error, selects exactly the entries it
// marks included, and the map then writes back as text or refuses with a conversion error.
#include "FuzzSupport.h"
#include "app/UClassRegistration.h"
#include "base/UStrUtils.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "engine/UDestOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceOptions.h"
#include "engine/USourceSetOptions.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/UConvertTypeOptions.h"

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterAllClasses();
    static TPellwickSessionObjectFactory factory;
    static const std::unique_ptr<TConvertSession> session =
        factory.NewSession(TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet"));
    TSourceOptions& source = session->SourceSetOptions().SourceOptions();
    TDestOptions& dest = session->DestSetOptions().DestOptions();

    const std::string_view text = fuzz::AsText(data, size);
    const std::vector<std::string> entries = SplitString(text, '|');
    source.OriginColumnNames.clear();
    for (const std::string& entry : entries) {
        const std::vector<std::string> fields = SplitString(entry, ';');
        source.OriginColumnNames.push_back(fields.size() > 1 ? fields[1] : std::string());
    }

    TFieldsMapStringTranslator translator(source, dest);
    int included = 0;
    try {
        for (const std::string& entry : entries) included += ReadBooleanText(SplitString(entry, ';')[0]) ? 1 : 0;
        translator.TextToMap(text);
    } catch (const EConvertError&) {
        return 0;
    }
    FUZZ_CHECK(source.SelectedColumnCount() == included);
    FUZZ_CHECK(dest.ColumnCount() == included);
    try {
        (void)translator.MapToText();
    } catch (const EConvertError&) {
    }
    return 0;
}
