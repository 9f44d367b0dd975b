// The run settings of the summary step: the rows-select page ("All" rows, or "Part": a number of
// rows after skipping some) and the misc page (errors to allow, the run's log file, verification,
// and how a sync finds the source's changes).
#pragma once

#include "engine/ULoadTypes.h"
#include "ui/editor/UDataConvertController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace corvessa {

class TConvertRowsSelectOptions;
class TConvertMiscOptions;

class TConvertRowsSelectUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TConvertRowsSelectUIPackage)

public:
    void Bind(QWidget* form) override;
    QComboBox* cbbConvertRows = nullptr;
    QSpinBox* edtConvertRows = nullptr;
    QSpinBox* edtSkipRows = nullptr;
    QLabel* lblSkipRows = nullptr;
};

class TConvertRowsSelectView : public TDataConvertView {
    CORVESSA_CLASS(TConvertRowsSelectView)

public:
    // Registers the change events of the list and both counts; selects "All" and hides the row
    // fields without raising them.
    explicit TConvertRowsSelectView(TConvertRowsSelectUIPackage& package);
    // The selected rows type; None when no item is selected.
    TLoadRowsType ChosenRowsType() const;
    // Shows the row fields exactly when "Part" is selected.
    void ShowRowFields();

private:
    TConvertRowsSelectUIPackage& Package_;
};

class TConvertRowsSelectController : public TDataConvertController {
    CORVESSA_CLASS(TConvertRowsSelectController)

public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void SaveToModel() override;
    void LoadFromModel() override;

private:
    TConvertRowsSelectOptions* Options_ = nullptr;
    TConvertRowsSelectUIPackage* Package_ = nullptr;
    TConvertRowsSelectView* View_ = nullptr;
};

// edtLogFile is a line edit that only its browse button fills: a TFileNameEdit's browse button,
// or a button named "btnLogFile" next to it.
class TConvertMiscUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TConvertMiscUIPackage)

public:
    void Bind(QWidget* form) override;
    QSpinBox* edtErrorsToAllow = nullptr;
    QLineEdit* edtLogFile = nullptr;
    QCheckBox* chkVerify = nullptr;
    QComboBox* cbbSyncCapture = nullptr; // "Triggers", "Watermark"
    QLineEdit* edtSyncWatermark = nullptr;
    QWidget* LogFileField = nullptr; // the TFileNameEdit around edtLogFile, when it is one
    QWidget* LogFileButton = nullptr;
};

// Handles its two controls itself (no view): the log file must be writable, else the field is
// emptied with "Can not create log file ...".
class TConvertMiscController : public TDataConvertController {
    CORVESSA_CLASS(TConvertMiscController)

public:
    void SetModel(TDataConvertModel* model) override;
    // Makes the log field read-only, checks every new log file, and proposes today's log file.
    void CreateView() override;
    void SaveToModel() override;
    void LoadFromModel() override;
    // Tests that the field's file can be written (without changing it); on failure shows the
    // message and empties the field.
    void CheckLogFile();

private:
    void BrowseLogFile();

    TConvertMiscOptions* Options_ = nullptr;
    TConvertMiscUIPackage* Package_ = nullptr;
};

// True when fileName can be opened for appending; an existing file keeps its content, a file
// made for the check is removed again. errorText gets the system's reason otherwise.
bool CanWriteLogFile(const std::string& fileName, std::string& errorText);

} // namespace corvessa
