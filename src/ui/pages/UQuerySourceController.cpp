// The query source page.
#include "ui/pages/UQuerySourceController.h"

#include "base/UStrUtils.h"
#include "ui/pages/UPageGrid.h"
#include "ui/pages/USourceSchemaPages.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

namespace corvessa {

// The SQL editor is looked up with FindControl and the two buttons with FindOptionalControl, so
// the view tests the buttons for null before wiring them but uses SqlEdit without a check
// everywhere else.
void TSourceQueryUIPackage::Bind(QWidget* form) {
    SqlEdit = FindControl<QPlainTextEdit>(form, "edtSql");
    GetFieldsButton = FindOptionalControl<QAbstractButton>(form, "btnGetFields");
    RunButton = FindOptionalControl<QAbstractButton>(form, "btnRun");
}

TSourceQueryView::TSourceQueryView(TSourceQueryUIPackage& package) : Package_(package) {
    // "Show Data" passes its own button as the sender to Changed, while ShowData passes the
    // editor, so both reach the same change path; each handler is wrapped in GuardedEvent.
    if (Package_.GetFieldsButton != nullptr)
        SetEventHandler(Package_.GetFieldsButton, "OnClick",
                        GuardedEvent([this](QObject* sender) { Changed(sender); }));
    if (Package_.RunButton != nullptr)
        SetEventHandler(Package_.RunButton, "OnClick", GuardedEvent([this](QObject*) { RunSql(); }));
}

// Text made only of spaces counts as blank: Trim leaves it empty, so the check fails, the message
// is shown at the editor and the editor takes focus.
bool TSourceQueryView::Validate() {
    if (Trim(SqlText()).empty()) {
        ShowPageMessage(Package_.SqlEdit, "Please input query.");
        Package_.SqlEdit->setFocus();
        return false;
    }
    return true;
}

void TSourceQueryView::RunSql() {
    // The trimmed text is what the SQL window receives, and a blank text opens nothing.
    const std::string sql = Trim(SqlText());
    if (!sql.empty()) OpenSqlWindow(sql);
}

void TSourceQueryView::ShowData() {
    Changed(Package_.SqlEdit);
}

QWidget* TSourceQueryView::Editor() const {
    return Package_.SqlEdit;
}

std::string TSourceQueryView::SqlText() const {
    return S(Package_.SqlEdit->toPlainText());
}

void TSourceQueryView::SetSqlText(const std::string& sql) {
    // The editor keeps line feeds; session files give CR LF.
    Package_.SqlEdit->setPlainText(Q(ReplaceAll(sql, "\r\n", "\n")));
}

void TSourceQueryController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    // ModelAs may give null when the model is of another type, which is why LoadFromModel and
    // SaveToModel test Options_ first.
    Options_ = ModelAs<TSourceQueryOptions>(model);
}

void TSourceQueryController::CreateView() {
    SetView(std::make_unique<TSourceQueryView>(*PackageAs<TSourceQueryUIPackage>()));
}

void TSourceQueryController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    // Events are off while the text is set, so loading the stored SQL does not fire change
    // handlers that would write back into the model.
    WithEventsDisabled(View(), [this] { View()->SetSqlText(Options_->Sql); });
}

void TSourceQueryController::SaveToModel() {
    // The raw editor text is stored untrimmed, so Validate in the outer page can compare it
    // exactly with Sql.
    if (View() != nullptr && Options_ != nullptr) Options_->Sql = View()->SqlText();
}

TQuerySourceController::TQuerySourceController() {
    // AddSubController keeps ownership of the sub controller; Query_ only points to it.
    Query_ = AddSubController(std::make_unique<TSourceQueryController>());
    // The text is already stored: the change goes straight up.
    Query_->OnChanged = [this](QObject* sender) { NotifyChanged(sender); };
}

void TQuerySourceController::SetModel(TDataConvertModel* model) {
    TSourceController::SetModel(model);
    Options_ = ModelAs<TQuerySourceOptions>(model);
    // The text page edits the QueryOptions held inside this page's options, and gets null when the
    // model is not a TQuerySourceOptions.
    Query_->SetModel(Options_ == nullptr ? nullptr : &Options_->QueryOptions);
}

bool TQuerySourceController::Validate() {
    TSourceQueryView* query = Query_->View();
    // With no view, no options or a blank text there is nothing to sample, so this check passes.
    if (query == nullptr || Options_ == nullptr || Trim(query->SqlText()).empty()) return true;
    // When the editor differs from the stored Sql, the text is pushed through the "Show Data" path
    // first, so SampleError reports on the current text.
    if (query->SqlText() != Options_->QueryOptions.Sql) query->ShowData();
    const std::string error = Options_->SampleError();
    if (error.empty()) return true;
    ShowPageMessage(query->Editor(), error);
    query->Editor()->setFocus();
    return false;
}

void TQuerySourceController::InitUIForSubControllers() {
    // The page's package holds the text page's package as its Query member, so both bind to the
    // same form.
    Query_->InitUI(&PackageAs<TQuerySourceUIPackage>()->Query);
}

} // namespace corvessa
