#include "app/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <utility>

#include "app/settings_location.h"
#include "app/window_look.h"
#include "engine/real_design.h"
#include "params/display_text.h"

namespace corvane {

using namespace look;

namespace {

using C = ControlId;

// The first stored choice the window leaves at its default because it cannot use the
// value: "line N: key why"; empty when every one is used.
std::string UnusedExtra(const SettingsExtras& extras, const DesignChoices& used,
                        const BandEdges& bands) {
    auto range = [](int64_t low, int64_t high) {
        return "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    };
    for (const SettingsExtras::Entry& e : extras.Entries()) {
        const std::string& v = e.Value;
        std::string why;
        if (e.Key == kExtraInterface && v != "enable" && v != "axis") {
            why = "takes enable or axis";
        } else if (e.Key == kExtraTestSamples && !used.Module.Testbench) {
            why = range(1, kMaxBenchSamples);
        } else if (e.Key == kExtraLsbMode && !used.Module.Convergent) {
            why = "takes convergent";
        } else if (e.Key == kExtraCoefficientBits &&
                   !WholeNumber(v, kMinCoefficientBits, kMaxCoefficientBits)) {
            why = range(kMinCoefficientBits, kMaxCoefficientBits);
        } else if (e.Key == kExtraScale && v != "peak" && v != "dc") {
            why = "takes peak or dc";
        } else if (e.Key == kExtraTarget && v != "asic" && v != "fpga") {
            why = "takes asic or fpga";
        } else if ((e.Key == kExtraMaxAdderDepth || e.Key == kExtraFpgaFamily) &&
                   used.Module.Target != Target::Fpga) {
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) +
                   " goes with target=fpga";
        } else if (e.Key == kExtraMaxAdderDepth && !WholeNumber(v, 0, kMaxAdderDepthValue)) {
            why = range(0, kMaxAdderDepthValue);
        } else if (e.Key == kExtraFpgaFamily && v != "generic" && v != "xc7") {
            why = "takes generic or xc7";
        } else if ((e.Key == kExtraPassband || e.Key == kExtraStopband) && !BandEdgeValue(v)) {
            why = "takes a frequency between 0 and 0.5";
        } else if (e.Key == kExtraStopband && extras.Find(kExtraPassband) && !bands.Any() &&
                   BandEdgeValue(extras.Find(kExtraPassband)->Value)) {
            return "line " + std::to_string(e.Line) +
                   ": stopband: the pass band must end below the stop band";
        } else if (e.Key == kExtraRealCoefficients && !used.Real) {
            // With the bits and scaling the window took (their defaults where refused).
            const auto* bits = extras.Find(kExtraCoefficientBits);
            const auto* scale = extras.Find(kExtraScale);
            QuantizedDesign design;
            std::string error;
            const std::optional<int64_t> bitCount =
                bits ? WholeNumber(bits->Value, kMinCoefficientBits, kMaxCoefficientBits)
                     : std::nullopt;
            QuantizeRealText(v, bitCount ? static_cast<int>(*bitCount) : kDefaultCoefficientBits,
                             scale && scale->Value == "dc" ? ScaleMode::Dc : ScaleMode::Peak,
                             design, error);
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) + ": " + error;
        }
        if (!why.empty())
            return "line " + std::to_string(e.Line) + ": " + std::string(e.Key) + " " + why +
                   ", not " + QuotedText(v);
    }
    return {};
}

// `text` with every `from` replaced by `to`.
std::string ReplacedText(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

void TMain::DoAct() {
    if (!firstActivation_) return;
    firstActivation_ = false;
    // Number texts are made locale-independently; this keeps the C library's own
    // conversions on "." as well (QApplication adopts the user's locale at start).
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    if (settingsPath_.isEmpty())
        settingsPath_ = ChooseSettingsPath(QCoreApplication::applicationFilePath());
    PullFromWidgets();
    WindowGeometry geometry;
    const std::string path = QDir::toNativeSeparators(settingsPath_).toStdString();
    SettingsPairRead pairRead(path); // the settings and their extras as one pair
    ReadSettings(path, model_, geometry);
    // The choices beside the settings file. A damaged one leaves them at their defaults
    // (a value the window cannot use, that one) while the fields are read as usual; the
    // failure row says so until the next check, as the command line stops there.
    std::string extrasError, consequence;
    const ExtrasRead read = ReadSettingsExtras(path, extras_, extrasError);
    pairRead.Release();
    if (read != ExtrasRead::Read) {
        extras_ = SettingsExtras();
        consequence = "The module options and the real-valued design are at their defaults";
    }
    choices_ = ChoicesFromExtras(extras_);
    bands_ = BandsFromExtras(extras_);
    const std::string whole = SettingsExtrasPath(path);
    if (read == ExtrasRead::Read) {
        if (const std::string unused = UnusedExtra(extras_, choices_, bands_); !unused.empty()) {
            extrasError = "Settings extras file '" + whole + "' " + unused;
            consequence = "That choice is at its default";
        }
    }
    if (!extrasError.empty()) {
        // The row has room for the file's name, the line and what is wrong; the tool tip
        // names the whole path and what follows from it.
        const std::string lead = "Settings extras file '" + whole + "' ";
        const std::string name = QFileInfo(Q(whole)).fileName().toStdString();
        failure_ = extrasError.starts_with(lead) ? name + " " + extrasError.substr(lead.size())
                                                 : ReplacedText(extrasError, whole, name);
        failureTip_ =
            extrasError + "\n" + consequence + "; the file is written anew when the window closes.";
    }
    if (choices_.Real) {
        QuantizedDesign design;
        std::string error;
        if (QuantizeRealText(choices_.Real->Reals, choices_.Real->Bits, choices_.Real->Mode, design,
                             error))
            design_ = std::move(design);
    }
    ApplyGeometry(geometry);
    model_.Validate(std::nullopt);
    PushToWidgets();
    Widget(C::CoefInp)->setFocus(Qt::OtherFocusReason);
    captionStep_ = 0;
    DoTmr();
}

WindowGeometry TMain::CurrentGeometry() const {
    const QRect frame = frameGeometry();
    WindowGeometry g;
    g.Left = frame.x();
    g.Top = frame.y();
    g.Width = frame.width();
    return g;
}

void TMain::ApplyGeometry(const WindowGeometry& geometry) {
    const QRect frame = frameGeometry();
    QPoint pos = frame.topLeft();
    if (geometry.Left) pos.setX(*geometry.Left);
    if (geometry.Top) pos.setY(*geometry.Top);
    move(pos);
    if (geometry.Width) {
        const int border = frame.width() - width();
        resize(std::max(kDesignWidth, *geometry.Width - border), height());
    }
    KeepOnScreen();
}

void TMain::KeepOnScreen() {
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
}

void TMain::DoClos() {
    if (!firstActivation_) {
        PullFromWidgets();
        // The extras file goes with the settings file: both written or neither; where they
        // cannot be written any more, in the configuration folder.
        ChoicesToExtras(choices_, extras_);
        BandsToExtras(bands_, extras_);
        std::string error;
        const QString written = WriteSettingsFallingBack(
            settingsPath_,
            [&](const std::string& path, std::string& why) {
                Diagnostic problem;
                if (CommitFiles({SettingsFileText(path, model_, CurrentGeometry()),
                                 SettingsExtrasFileText(path, extras_)},
                                &problem))
                    return true;
                why = std::move(problem.What);
                return false;
            },
            error);
        if (written.isEmpty()) qWarning("Settings not saved: %s", EscapedText(error).c_str());
    }
    // A run still working is stopped at its next check; it removes its temporary
    // module file, so no truncated module is left behind.
    StopRun();
    timer1_->stop();
}

} // namespace corvane
