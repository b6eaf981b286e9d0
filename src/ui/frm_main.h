#pragma once

#include "engine/timer_loop.h"
#include "parameter_set_view.h"
#include "params/section_store.h"
#include "progress_dial.h"
#include "sound/cue_player.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class Clock;
class EntryPair;
class FileDialog;
class MessageBoxes;
class ParameterSetCommands;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class SoundDevices;
class SoundOptionPanel;
class frmProgressBar;
struct CueSlotTable;
struct ProgressState;
struct TimerState;

// Everything the main window works on, owned by the program and lent to the window.
struct MainWindowContext
{
    TimerState &timer;
    CueSlotTable &table;
    ProgressState &progress;
    const Clock &clock;
    SoundDevices &devices;
    FileDialog &fileDialog;
    MessageBoxes &messageBoxes;
    SectionStore &iniData; // the parameter store that Open fills and Save writes out
};

// The control window: the elapsed time, START/STOP, the interval entry, the hidden sound option
// panel below them, and the Timer, Option and Help menus. It runs the start and stop operations
// of a timer run, is the tick loop's display (the loop hands the cues to the cue players
// itself), and is what Open and Save read and set.
class frmMain : public QMainWindow, public TimerDisplay, public ParameterSetView
{
    Q_OBJECT
public:
    explicit frmMain(const MainWindowContext &context, QWidget *parent = nullptr);
    ~frmMain() override;

    // Caption, centring, the entry pairs' start values, the cue slot table, flagCenter. Run once
    // before the window is first shown.
    void Form_Load();

    void cmdStart_Click();
    void mnuTimerItem_Click(int index);
    void mnuOptionItem_Click(int index);
    void ProgressItem_Click(int index);
    void mnuHelpItem_Click(int index);
    void ChangeOption();
    void cmdOption_Click() { ChangeOption(); }

    // Open's steps from a chosen file name on, without the dialog: reads the parameter file at
    // `path` and applies it, or warns (through MessageBoxes) and changes nothing.
    void openParameterFile(const QString &path);

    bool flagOption() const { return flagOption_; }
    TimerLoop &timerLoop() { return loop_; }
    EntryPair &pitch() const { return *pitch_; }
    SoundOptionPanel &panel() const { return *panel_; }
    double twipsPerPixel() const { return tpp_; }
    // The progress window while a run with a progress mode shows it; null otherwise.
    frmProgressBar *progressBar() const { return progressBar_.get(); }
    const DialMemory &dialMemory() const { return dial_; }
    // Brings the window back from the progress window: normal, raised and active.
    void restoreFromProgress();

    // Ends the program: after the close steps, or at once for Timer->Exit. Tests replace it.
    std::function<void()> endProgram;
    // Told that a run begins (true) and that it ends (false): STOP, closing, Timer->Exit.
    std::function<void(bool running)> runChanged;

    // TimerDisplay
    void showTime(const QString &text) override;
    void dialStep() override;
    bool progressShown() const override;

    // ParameterSetView
    SaveValues shownParameterSet() const override;
    QList<LoadFallback> applyParameterSet(const OpenValues &values) override;
    void showParameterFileName(const QString &fileName) override;
    QWidget *parameterDialogParent() override { return this; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void startRun();
    void stopRun();
    // Locks the interval entry, Open, Save and the Option and Help menus for a run, and names
    // Timer's first item Stop; unlocks them and names it Start again.
    void lockForRun(bool running);
    void centre();
    void showProgress();
    void unloadProgress();
    int menuBarHeight() const;

    MainWindowContext ctx_;
    double tpp_;
    CuePlayer cuePlayer_;
    TimerLoop loop_;
    bool flagOption_ = false;
    int collapsedHeight_ = 0; // the window's height before the panel was expanded
    std::unique_ptr<ParameterSetCommands> parameterSet_; // Timer->Open and Timer->Save
    DialMemory dial_; // the dial's memory lives as long as the program
    std::unique_ptr<frmProgressBar> progressBar_;

    QWidget *client_ = nullptr;
    QLabel *label1_ = nullptr;
    QLabel *label5_ = nullptr;
    QLabel *label2_ = nullptr;
    QLineEdit *txtTime_ = nullptr;
    QPushButton *cmdStart_ = nullptr;
    QPushButton *cmdOption_ = nullptr;
    EntryPair *pitch_ = nullptr;
    SoundOptionPanel *panel_ = nullptr;

    QMenu *mnuTimer_ = nullptr;
    QMenu *mnuOption_ = nullptr;
    QMenu *mnuHelp_ = nullptr;
    std::array<QAction *, 10> mnuTimerItem_{};
    std::array<QAction *, 3> mnuOptionItem_{};
    std::array<QAction *, 4> ProgressItem_{};
    std::array<QAction *, 10> mnuHelpItem_{};
};
