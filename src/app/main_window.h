#pragma once
// The desktop window. It mirrors the control model onto Qt widgets: every event copies
// the widgets' state into the model, runs the model's handler and copies the model
// back. Runs execute on a worker thread; their end is handed back to the UI thread.

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/module_options_dialog.h"
#include "app/quantize_dialog.h"
#include "engine/design_choices.h"
#include "params/control_model.h"
#include "params/design_parameters.h"
#include "params/file_commit.h"
#include "params/settings_extras.h"
#include "params/settings_file.h"
#include "synth/run_progress.h"
#include "verilog/fpga_cost.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;

namespace corvane {

class ResponseWindow;
struct RunOutcome;

class TMain : public QWidget {
    Q_OBJECT

  public:
    // `settingsPath` empty: the file beside the executable (or in the user's
    // configuration folder when that folder cannot be written), chosen at the first
    // activation.
    explicit TMain(QString settingsPath = {}, QWidget* parent = nullptr);
    ~TMain() override;

    // The caption texts of the rotation, in order: title and three credit lines.
    static const std::array<QString, 4>& CaptionTexts();
    // Sets up the output-file dialog: title, default extension, filter and options.
    static void ConfigureSaveDialog(QFileDialog& dialog,
                                    HdlLanguage language = HdlLanguage::Verilog);

    // The designed layout (387 x 345), below the menu bar and above the status line; the
    // controls' places are relative to it.
    QWidget* Client() const { return client_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    // What Module options chose: interface, target and rounding, and the testbench.
    QLabel* StatusLabel() const { return statusTxt_; }
    // With the FPGA target, in the place of the area and power rows: the estimated cost on
    // Xilinx 7 series (row 0) and on iCE40 (row 1, generic family only).
    QLabel* FpgaCostLabel(int row) const { return fpgaTxt_[static_cast<size_t>(row)]; }
    // Above this many characters the coefficient edit's cursor does not blink.
    static constexpr qsizetype kSteadyCursorLength = 20000;
    // Whether the cursor blink is off because a long list has the focus.
    bool CursorSteady() const { return steadyCursor_; }
    static QKeySequence ResponseKey() { return QKeySequence(Qt::CTRL | Qt::Key_R); }
    // The menu bar's file actions: an integer list into the coefficient edit (as one undo
    // step), a real-valued list into the quantise dialog, and the settings with the
    // window's choices written to a file of the user's choice.
    void DoOpenCoefficients();
    void DoOpenRealCoefficients();
    void DoSaveSettingsAs();
    // The status line's text for `choices` and the rounding list's `roundingItem`.
    static QString StatusText(const ModuleChoices& choices, int roundingItem);
    // Why the logic-level field is disabled while the FPGA target is chosen.
    static const QString& LevelsUnusedTip();

    ControlModel& Model() { return model_; }
    const ControlModel& Model() const { return model_; }
    QWidget* Widget(ControlId id) const { return widgets_[static_cast<size_t>(id)]; }
    // The red failure line of the last run (empty when none) and the latency label.
    QLabel* FailureLabel() const { return failTxt_; }
    QLabel* LatencyLabel() const { return latTxt_; }
    // The phase and percentage of the run in progress, in the cell-count row.
    QLabel* ProgressLabel() const { return progTxt_; }
    bool Running() const { return worker_.joinable(); }
    bool FirstActivation() const { return firstActivation_; }
    uint8_t CaptionStep() const { return captionStep_; }
    const QString& SettingsPath() const { return settingsPath_; }

    // The "Frequency response" window, made when first opened (Ctrl+R or the coefficient
    // edit's context menu); nullptr before.
    ResponseWindow* FrequencyResponse() const { return response_; }
    void DoResponse();
    // The coefficient edit's context menu: the edit's own entries (Paste offers the
    // quantise dialog for a real list), "Frequency response", "Quantise a real-valued
    // design…" and "Module options…".
    QMenu* CreateCoefficientMenu();
    // The output-file edit's context menu: its own entries and "Module options…".
    QMenu* CreateFileMenu();

    static QKeySequence QuantizeKey() { return QKeySequence(Qt::CTRL | Qt::Key_F); }
    static QKeySequence OptionsKey() { return QKeySequence(Qt::CTRL | Qt::Key_B); }
    // Opens "Quantise a real-valued design…" with `reals`, or else with the design
    // chosen last (or the coefficient edit's text when that is a real list). Accepting
    // puts the integers into the coefficient edit as one undo step and shows the ideal
    // and the quantised response.
    void DoQuantize(std::optional<QString> reals = std::nullopt);
    // Opens "Module options…": interface, testbench and vectors, sample count.
    void DoModuleOptions();
    // The open dialogs (window-modal); nullptr when none is open.
    QuantizeDialog* QuantizeDialogShown() const { return quantize_; }
    ModuleOptionsDialog* OptionsDialogShown() const { return options_; }
    const DesignChoices& Choices() const { return choices_; }
    // The band edges of the response window's figures, kept beside the settings.
    const BandEdges& Bands() const { return bands_; }
    // Why the ratio field refuses its value while ties round to even (the command line's
    // refusal of the same pair, in the window's words).
    static const std::string& ConvergentRatioRefusal();
    // The real-valued design the coefficient list was quantised from; nullopt when the
    // list is no longer the one it gave.
    const QuantizedDesign* CurrentDesign() const;
    // After a Generate: what was written, in the place of the Generate button.
    QLabel* WrittenLabel() const { return writtenTxt_; }
    const std::vector<FileTarget>& Written() const { return written_; }

  signals:
    // Emitted on the UI thread after the window has returned to the editable state.
    void RunFinished();

  public slots:
    void DoTmr();

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // Shows the output-file dialog preset with `preset`; the chosen path, or nullopt
    // when the user cancels.
    virtual std::optional<QString> AskOutputFile(const QString& preset);
    // Shows an open-file (or, `save`, a save-file) dialog with `title` and `filter`; the
    // chosen path, or nullopt when the user cancels.
    virtual std::optional<QString> AskFile(const QString& title, const QString& filter, bool save);

  private:
    void CreateControls();
    void KeepCursorSteady();
    void CreateMenuBar();
    void PlaceFrame();
    void GateMenuActions();
    int MenuHeight() const;
    int StatusHeight() const;
    void ShowModuleChoices();
    void DoAct();
    void DoClos();
    void DoEx(std::optional<ControlId> sender);
    void DoGen(ControlId sender);
    void DoBrowse();
    void RunEnded(uint64_t serial, const RunOutcome& outcome, const CostCounters& counters,
                  const std::vector<FileTarget>& written);
    void AcceptDesign(const RealDesignChoice& choice, const QuantizedDesign& design);
    void ShowResponseOfList();
    void PasteIntoCoefficients();
    void ShowProgress(uint64_t serial, RunPhase phase, double fraction);
    void StopRun();

    void PullFromWidgets();
    void PushToWidgets();
    void RefuseChoiceConflicts();
    void PlaceControls();
    void ApplyGeometry(const WindowGeometry& geometry);
    void KeepOnScreen();
    WindowGeometry CurrentGeometry() const;
    std::optional<ControlId> IdOf(const QObject* object) const;

    ControlModel model_;
    std::array<QWidget*, kControlCount> widgets_{};
    QMenuBar* menuBar_ = nullptr;
    std::vector<QAction*> runGated_; // menu actions offered only while no run works
    QWidget* client_ = nullptr;
    QLabel* statusTxt_ = nullptr;
    std::array<QLabel*, 2> fpgaTxt_{};
    QLabel* failTxt_ = nullptr;
    QLabel* latTxt_ = nullptr;
    QLabel* progTxt_ = nullptr;
    QTimer* timer1_ = nullptr;
    ResponseWindow* response_ = nullptr;
    QLabel* writtenTxt_ = nullptr;
    QPointer<QuantizeDialog> quantize_;
    QPointer<ModuleOptionsDialog> options_;

    bool firstActivation_ = true;
    uint8_t captionStep_ = 0;
    QString settingsPath_;

    std::thread worker_;
    std::atomic<bool> cancel_{false};
    uint64_t runSerial_ = 0;
    std::string failure_;    // reason of the last failed run, until the next pass
    std::string failureTip_; // the failure's whole story when the row shows it short
    int64_t latency_ = -1;   // latency of the last successful run; -1 none
    std::optional<FpgaCostEstimate> fpgaCost_; // of the last successful FPGA run
    QString progress_;                         // phase and percentage of the run in progress
    bool pushing_ = false;                     // widgets are being updated from the model
    bool steadyCursor_ = false; // the cursor blink is off for a long coefficient list
    int flashTime_ = 0;         // the blink period to restore

    DesignChoices choices_;                 // beside the settings, in its extras file
    SettingsExtras extras_;                 // as read, so keys the window does not set stay
    std::optional<QuantizedDesign> design_; // of choices_.Real
    std::vector<FileTarget> written_;       // by the last Generate, until the next pass
    BandEdges bands_;                       // of the response's band figures, in the extras file
};

} // namespace corvane
