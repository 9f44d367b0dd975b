// The session editor framework without a wizard: silencing of registered control events, change
// notification climbing through composite controllers, validation order, load/save error
// wrapping with its log lines, and the lookup and cast errors of page packages.
#include "../UiTestSupport.h"

#include "base/ULog.h"
#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UDataConvertController.h"
#include "ui/editor/UEditorControls.h"
#include "ui/editor/UEditorRegistration.h"
#include "ui/editor/USetControllers.h"
#include "ui/editor/UWizardDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// A model that records AfterLoad calls into a shared journal.
class TJournalModel : public TDataConvertModel {
    CORVESSA_CLASS(TJournalModel)
public:
    // The journal pointer defaults to null, and a model built without one records nothing, so only
    // tests that pass the fixture's Journal can see when the framework calls AfterLoad.
    explicit TJournalModel(std::vector<std::string>* journal = nullptr) : Journal(journal) {}
    // Save, Load and Equals are empty or constant, so the model holds no data; the tests watch
    // only where its AfterLoad entry falls among the controllers' entries.
    void Save(TIniFile&, const std::string&) const override {}
    void Load(const TIniFile&, const std::string&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    void AfterLoad() override {
        if (Journal) Journal->push_back("AfterLoad");
    }
    // Not owned: the vector it points at must outlive the model, which the fixture's Journal
    // member does within one test.
    std::vector<std::string>* Journal;
};

// A page view whose validation answer the test decides and records.
class TProbeView : public TDataConvertView {
    CORVESSA_CLASS(TProbeView)
public:
    // The value Validate returns; a test sets it to false to make this page's view refuse before
    // its controller is asked.
    bool Answer = true;
    // Counts Validate calls, so a test can show that a page after a refusing one was not asked
    // (Calls stays 0).
    int Calls = 0;
    bool Validate() override {
        ++Calls;
        return Answer;
    }
};

// A controller that journals its operations and can be told to fail or refuse.
class TProbeController : public TDataConvertController {
    CORVESSA_CLASS(TProbeController)
public:
    // Every child made by AddChild gets the same Journal reference, so one vector records the
    // order of operations across the whole controller tree, each entry prefixed with the
    // controller's Name.
    TProbeController(std::string name, std::vector<std::string>& journal) : Name(std::move(name)), Journal(journal) {}
    // The entry is pushed before the throw, so a failing save still shows in the journal as having
    // run; LoadFromModel below works the same way.
    void SaveToModel() override {
        Journal.push_back(Name + ".Save");
        if (FailSave) throw Exception(Name + " save failed");
    }
    void LoadFromModel() override {
        Journal.push_back(Name + ".Load");
        if (FailLoad) throw Exception(Name + " load failed");
    }
    // Records the call and answers ValidAnswer; the view's answer is kept apart in
    // TProbeView::Answer.
    bool Validate() override {
        Journal.push_back(Name + ".Validate");
        return ValidAnswer;
    }
    // Without WithView no view is set, so a controller used only for load, save or validation
    // order carries no TProbeView.
    void CreateView() override {
        if (WithView) SetView(std::make_unique<TProbeView>());
    }
    // The child shares this controller's Journal; the returned pointer is cast back to
    // TProbeController, the type created on this line.
    TProbeController* AddChild(const std::string& name) {
        return static_cast<TProbeController*>(
            AddSubController(std::make_unique<TProbeController>(name, Journal)));
    }
    // Meaningful only when WithView was set before InitUI, since only then does CreateView install
    // a TProbeView behind DataView.
    TProbeView* Probe() const { return static_cast<TProbeView*>(DataView()); }

    std::string Name;
    std::vector<std::string>& Journal;
    // Set by a test to make SaveToModel or LoadFromModel throw after journaling, for the error
    // wrapping test.
    bool FailSave = false;
    bool FailLoad = false;
    bool ValidAnswer = true;
    // Must be set before InitUI, because CreateView reads it then.
    bool WithView = false;
};

// A composite that binds its children to its own package.
class TProbeComposite : public TProbeController {
    CORVESSA_CLASS(TProbeComposite)
public:
    using TProbeController::TProbeController;
    // Hands each child this composite's own package; a controller with children that lacks this
    // override fails InitUI, as ACompositeThatDoesNotBindItsChildrenFailsNamingItsClass expects.
    void InitUIForSubControllers() override {
        for (TDataConvertController* child : SubControllers()) child->InitUI(UIPackage());
    }
};

// A page whose package must be a set-choice package.
class TChoicePageController : public TDataConvertController {
    CORVESSA_CLASS(TChoicePageController)
public:
    // Asking for a TNullItemMapUIPackage is the whole view; given any other package, InitUI throws
    // EInvalidCast with the text checked below.
    void CreateView() override { PackageAs<TNullItemMapUIPackage>(); }
};

class EditorFramework : public ::testing::Test {
protected:
    // Registration runs before each test, and ClearLog empties the log so searches in
    // TDebugHelper::GetLog see only this test's lines.
    void SetUp() override {
        RegisterEditorClasses();
        TDebugHelper::ClearLog();
    }
    // Shared by every probe of one test; gtest builds a new fixture per test, so each test starts
    // with it empty.
    std::vector<std::string> Journal;
};

TEST_F(EditorFramework, DisablingTwiceThenEnablingRestoresTheOriginalHandlers) {
    QLineEdit edit;
    edit.setObjectName("edtName");
    QCheckBox unregistered;
    unregistered.setObjectName("chkFree");
    TDataConvertView view;
    int editCalls = 0;
    int checkCalls = 0;
    view.SetEventHandler(&edit, "OnChange", [&](QObject* sender) {
        EXPECT_EQ(sender, &edit);
        ++editCalls;
    });
    // A handler on a control that is not passed to RegisterEvent, so DisableEvents leaves it
    // firing.
    view.SetEventHandler(&unregistered, "OnChange", [&](QObject*) { ++checkCalls; });
    // The registered name is the objectName, a dot and the event name, which is why the edit was
    // named edtName first.
    view.RegisterEvent(&edit, "OnChange");
    EXPECT_EQ(view.RegisteredEvents(), std::vector<std::string>{"edtName.OnChange"});

    edit.setText("a");
    EXPECT_EQ(editCalls, 1);

    // Disabling twice must not save the already silenced state over the original: a single
    // EnableEvents below has to bring back the handler from before the first call.
    view.DisableEvents();
    view.DisableEvents();
    EXPECT_TRUE(view.EventsDisabled());
    edit.setText("b");
    unregistered.setChecked(true);
    EXPECT_EQ(editCalls, 1) << "a registered event is silent while disabled";
    EXPECT_EQ(checkCalls, 1) << "an unregistered event still fires";

    view.EnableEvents();
    EXPECT_FALSE(view.EventsDisabled());
    edit.setText("c");
    EXPECT_EQ(editCalls, 2) << "the handler from before the first DisableEvents is back";
}

TEST_F(EditorFramework, ChangeSignalsOfEachControlKindReachTheHandler) {
    QWidget form;
    auto* combo = new QComboBox(&form);
    combo->addItems({"one", "two"});
    auto* editable = new QComboBox(&form);
    editable->setEditable(true);
    auto* spin = new QSpinBox(&form);
    auto* grid = new QTableWidget(1, 1, &form);
    auto* radio = new TRadioGroup("Import Type", &form);
    radio->SetItems({"Replace", "Append"});
    radio->SetItemIndex(0);

    TDataConvertView view;
    std::vector<QObject*> senders;
    for (QObject* control : std::initializer_list<QObject*>{combo, editable, spin, grid, radio})
        view.SetEventHandler(control, "OnChange", [&](QObject* sender) { senders.push_back(sender); });

    combo->setCurrentIndex(1);
    editable->setEditText("typed");
    spin->setValue(7);
    // Adding the item and then editing its text are two changes, so the grid appears twice among
    // the expected senders.
    grid->setItem(0, 0, new QTableWidgetItem("cell"));
    grid->item(0, 0)->setText("edited");
    radio->SetItemIndex(1);
    EXPECT_EQ(radio->ItemIndex(), 1);

    // One sender per change in the order made: combo index, editable combo text, spin value, grid
    // insert, grid edit, radio index.
    const std::vector<QObject*> expected{combo, editable, spin, grid, grid, radio};
    EXPECT_EQ(senders, expected);

    QObject plain;
    plain.setObjectName("plain");
    // A plain QObject has no change signal to connect, so asking for its OnChange throws
    // Exception.
    EXPECT_THROW(view.SetEventHandler(&plain, "OnChange", [](QObject*) {}), Exception);
}

TEST_F(EditorFramework, AViewFreedBeforeItsControlsLeavesNoHandlerBehind) {
    QLineEdit edit;
    int calls = 0;
    {
        TDataConvertView view;
        view.SetEventHandler(&edit, "OnChange", [&](QObject*) { ++calls; });
        // While the view lives the edit reaches the handler once; after the view's scope ends the
        // second setText must not call it, so calls stays 1.
        edit.setText("x");
    }
    edit.setText("y");
    EXPECT_EQ(calls, 1);
}

TEST_F(EditorFramework, NotifyChangedWithoutOnChangedDoesNotEvenRunAfterLoad) {
    TJournalModel model(&Journal);
    TProbeController controller("page", Journal);
    controller.SetModel(&model);
    // With no OnChanged set, NotifyChanged does nothing at all: not even the model's AfterLoad
    // enters the journal.
    controller.NotifyChanged(nullptr);
    EXPECT_TRUE(Journal.empty());

    // Starts as a non-null pointer value that is not dereferenced, so the check below proves the
    // handler really stored the null sender.
    QObject* seen = reinterpret_cast<QObject*>(1);
    controller.OnChanged = [&](QObject* sender) {
        seen = sender;
        Journal.push_back("OnChanged");
    };
    controller.NotifyChanged(nullptr);
    // AfterLoad comes before OnChanged: the model is reloaded before the owner is told.
    EXPECT_EQ(Journal, (std::vector<std::string>{"AfterLoad", "OnChanged"}));
    EXPECT_EQ(seen, nullptr);
}

TEST_F(EditorFramework, AChildPageChangeSavesAndClimbsToTheOwner) {
    TJournalModel parentModel(&Journal);
    TPartUIPackage package;
    TProbeComposite parent("parent", Journal);
    // The child is added before SetModel and InitUI, so InitUI reaches it through
    // InitUIForSubControllers and CreateView gives it a view.
    TProbeController* child = parent.AddChild("child");
    child->WithView = true;
    parent.SetModel(&parentModel);
    parent.InitUI(&package);
    ASSERT_NE(child->DataView(), nullptr);
    EXPECT_EQ(child->UIPackage(), &package);

    QLineEdit edit;
    parent.OnChanged = [&](QObject* sender) {
        EXPECT_EQ(sender, &edit);
        Journal.push_back("owner told");
    };
    // A change in the child's view saves the child, then climbs to the parent, which saves, runs
    // its model's AfterLoad once and calls its OnChanged with the original sender.
    child->DataView()->Changed(&edit);
    EXPECT_EQ(Journal, (std::vector<std::string>{"child.Save", "parent.Save", "AfterLoad", "owner told"}));
}

TEST_F(EditorFramework, ValidateAllStopsAtTheFirstFailingChild) {
    TPartUIPackage package;
    TProbeComposite parent("parent", Journal);
    TProbeController* first = parent.AddChild("first");
    TProbeController* second = parent.AddChild("second");
    TProbeController* third = parent.AddChild("third");
    for (TProbeController* child : {first, second, third}) child->WithView = true;
    parent.InitUI(&package);

    second->ValidAnswer = false;
    // The parent checks itself first, then its children in the order added, and stops at the first
    // refusal, so third is not asked.
    EXPECT_FALSE(parent.ValidateAll());
    EXPECT_EQ(Journal, (std::vector<std::string>{"parent.Validate", "first.Validate", "second.Validate"}));
    EXPECT_EQ(third->Probe()->Calls, 0) << "a later child shows no message";

    // A failing view stops before the controller's own check.
    Journal.clear();
    second->ValidAnswer = true;
    // A child's view is consulted before the child's controller, so first's refusing view leaves
    // only the parent's entry.
    first->Probe()->Answer = false;
    EXPECT_FALSE(parent.ValidateAll());
    EXPECT_EQ(Journal, (std::vector<std::string>{"parent.Validate"}));

    Journal.clear();
    first->Probe()->Answer = true;
    EXPECT_TRUE(parent.ValidateAll());
    // Four entries, parent plus three children; the views answer without writing to the journal.
    EXPECT_EQ(Journal.size(), 4u);
}

TEST_F(EditorFramework, LoadAndSaveErrorsAreLoggedAtEveryLevelAndReplaced) {
    struct TCase {
        bool Load;
        const char* Expected;
        const char* InnerLine;
        const char* OuterLine;
    };
    // Per direction: the message the caller finally sees, the inner log line with the original
    // text and the outer log line with the replaced text.
    const TCase cases[] = {
        {true, "Can not load session", "Class: TProbeController.LoadSessionOptions, inner load failed",
         "Class: TProbeComposite.LoadSessionOptions, Can not load session"},
        {false, "Can not save session", "Class: TProbeController.SaveSessionOptions, inner save failed",
         "Class: TProbeComposite.SaveSessionOptions, Can not save session"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        TDebugHelper::ClearLog();
        Journal.clear();
        TProbeComposite outer("outer", Journal);
        TProbeController* inner = outer.AddChild("inner");
        TProbeController* after = outer.AddChild("after");
        inner->FailLoad = c.Load;
        inner->FailSave = !c.Load;
        // The inner failure is logged with its class and method, replaced by the generic message,
        // and that replacement is logged again by the owner before it reaches the test.
        try {
            if (c.Load)
                outer.LoadSessionOptions();
            else
                outer.SaveSessionOptions();
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), c.Expected);
        }
        const std::string log = TDebugHelper::GetLog();
        EXPECT_NE(log.find(c.InnerLine), std::string::npos) << log;
        EXPECT_NE(log.find(c.OuterLine), std::string::npos) << log;
        // The inner line comes first because each level logs as the error climbs outward.
        EXPECT_LT(log.find(c.InnerLine), log.find(c.OuterLine));
        // Loading runs the owner first, saving runs it last; nothing runs after the failure.
        const std::vector<std::string> expected =
            c.Load ? std::vector<std::string>{"outer.Load", "inner.Load"} : std::vector<std::string>{"inner.Save"};
        EXPECT_EQ(Journal, expected);
        (void)after;
    }
}

TEST_F(EditorFramework, SaveAndNotifySavesChildrenFirstThenTellsTheOwner) {
    TJournalModel model(&Journal);
    TProbeComposite outer("outer", Journal);
    outer.AddChild("a");
    outer.AddChild("b");
    outer.SetModel(&model);
    outer.OnChanged = [&](QObject*) { Journal.push_back("told"); };
    outer.SaveAndNotify();
    // Children are saved in add order, then the owner, then its model's AfterLoad, then OnChanged.
    EXPECT_EQ(Journal, (std::vector<std::string>{"a.Save", "b.Save", "outer.Save", "AfterLoad", "told"}));
}

TEST_F(EditorFramework, ACompositeThatDoesNotBindItsChildrenFailsNamingItsClass) {
    TPartUIPackage package;
    TProbeController composite("plain", Journal);
    composite.AddChild("child");
    try {
        composite.InitUI(&package);
        FAIL() << "no error";
    } catch (const Exception& error) {
        // The message names the class of the controller that lacked the override, here
        // TProbeController.
        EXPECT_STREQ(error.what(), "Should inherited InitUIForSubControllers for TProbeController");
    }
    TProbeController leaf("leaf", Journal);
    // A controller without children needs no override, so InitUI succeeds.
    EXPECT_NO_THROW(leaf.InitUI(&package));
}

TEST_F(EditorFramework, APageGivenTheWrongPackageFailsWithTheCastErrorText) {
    TPartUIPackage empty;
    TChoicePageController page;
    try {
        page.InitUI(&empty);
        FAIL() << "no error";
    } catch (const EInvalidCast& error) {
        // The text names the package's declared type, the type asked for and the object's real
        // type.
        EXPECT_STREQ(error.what(), "Cast Error: TPartUIPackage to TNullItemMapUIPackage, Real type: TPartUIPackage");
    }
    TNullItemMapUIPackage right;
    EXPECT_NO_THROW(page.InitUI(&right));
}

TEST_F(EditorFramework, ARowsSelectPageBoundToTheEmptyPageFailsWithTheCastError) {
    // The rows-select controller is created by class name through the registry, so the test is
    // skipped when that class is not registered.
    if (!TRttiUtil::IsRegistered(RowsSelectControllerClass)) GTEST_SKIP() << "run-settings pages not built yet";
    auto controller = TakeAs<TDataConvertController>(TRttiUtil::CreateObject(RowsSelectControllerClass),
                                                     "TDataConvertController");
    TPartUIPackage empty;
    try {
        // That page asks for TConvertRowsSelectUIPackage, so the empty package fails the same cast
        // check as TChoicePageController.
        controller->InitUI(&empty);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(),
                     "Cast Error: TPartUIPackage to TConvertRowsSelectUIPackage, Real type: TPartUIPackage");
    }
}

TEST_F(EditorFramework, ControlLookupNamesTheMissingControlAndTheForm) {
    TOpenTableDlg dialog;
    // FindControl returns the typed child of that name; FindOptionalControl returns nullptr
    // instead of throwing when the name is absent.
    EXPECT_EQ(FindControl<QComboBox>(&dialog, "cbbSourceTable")->objectName(), "cbbSourceTable");
    EXPECT_EQ(FindOptionalControl<QTableWidget>(&dialog, "grdMissing"), nullptr);
    try {
        // A missing name throws, naming the control and the dialog's objectName.
        FindControl<QComboBox>(&dialog, "cbbDestCollection");
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Can not find 'cbbDestCollection' in 'OpenTableDlg'");
    }
    try {
        // chkShowViews exists but is a QCheckBox, so the name is found and the type check throws
        // EInvalidCast naming the real class.
        FindControl<QComboBox>(&dialog, "chkShowViews");
        FAIL() << "no error";
    } catch (const EInvalidCast& error) {
        EXPECT_STREQ(error.what(), "Cast Error: QWidget to QComboBox, Real type: QCheckBox");
    }
}

TEST_F(EditorFramework, FormMapperValidatesInOrderAndStopsAtTheFirstFailure) {
    TConvertSessionFormMapper mapper;
    TProbeController a("a", Journal), b("b", Journal), c("c", Journal);
    for (TProbeController* controller : {&a, &b, &c}) mapper.Add(controller);
    b.ValidAnswer = false;
    // Validation runs in Add order and stops at b, so c is not asked.
    EXPECT_FALSE(mapper.Validate());
    EXPECT_EQ(Journal, (std::vector<std::string>{"a.Validate", "b.Validate"}));
    Journal.clear();
    // Save and load then run over all three controllers in Add order, whatever the validation
    // before answered.
    mapper.SaveSessionOptions();
    mapper.LoadSessionOptions();
    EXPECT_EQ(Journal, (std::vector<std::string>{"a.Save", "b.Save", "c.Save", "a.Load", "b.Load", "c.Load"}));
}

} // namespace
} // namespace corvessa
