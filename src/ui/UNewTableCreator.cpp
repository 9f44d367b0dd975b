// The create-table command and the new-table run of the database object view.
#include "ui/UNewTableCreator.h"

#include "platform/UAppSettings.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UTableCreator.h"
#include "ui/UCreateTableDlg.h"

namespace corvessa {

// The command owns its dialog, which is parented to the given widget and is destroyed with the
// command.
TCreateTableCommand::TCreateTableCommand(QWidget* parent) : Dialog_(std::make_unique<TCreateTableDlg>(parent)) {}
TCreateTableCommand::~TCreateTableCommand() = default;

void TCreateTableCommand::SetTableCreator(TTableCreator* creator) {
    Creator_ = creator;
    Dialog_->SetTableCreator(creator);
}

bool TCreateTableCommand::ShowDialog() {
    Dialog_->SetDictionary(Dictionary_);
    // A copy is kept in a member because the dialog receives only a pointer to it; the copy must
    // outlive the dialog's use, and a missing helper gives an empty column list and no table name.
    InitialColumns_ = Helper_ ? Helper_->Columns : TNameValueList();
    Dialog_->SetTableName(QString::fromStdString(Helper_ ? Helper_->TableName : std::string()));
    Dialog_->SetInitialColumns(&InitialColumns_);
    Dialog_->LoadInitialColumns();
    Dialog_->exec();
    return Dialog_->Created();
}

std::string TCreateTableCommand::GetTableName() const { return Dialog_->GetTableName().toStdString(); }

bool TNewTableCreator::Run() {
    TCreateTableCommand command(Parent_);
    TTableCreateHelper helper;
    command.SetDictionary(&Factory_.GetDBDictionary());
    command.SetHelper(&helper);
    std::unique_ptr<TTableCreator> creator = CreateTableCreator(Factory_.GetDBType());
    creator->SetExecutor(&Factory_.GetSqlExecutor());
    creator->SetDefaultFieldType(AppConfig().DefaultFieldType);
    command.SetTableCreator(creator.get());
    // The helper starts empty, so the dialog opens with no table name and no preset columns.
    helper.TableName.clear();
    const bool created = command.ShowDialog();
    // The name is read even when no table was created, so TableName() reflects whatever the dialog
    // last held.
    TableName_ = command.GetTableName();
    return created;
}

} // namespace corvessa
