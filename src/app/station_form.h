// Running an update form on a station: the engine gets the station's screen,
// the form's file, Action and Message, and the stop window for failed writes.
#pragma once

#include "forms/form.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {

class StationForm : public forms::FormCalls {
public:
    explicit StationForm(Station& st) : st(st) {}
    void stop(int errorCode, std::string_view errorText) override { stopOnFailure(st, errorCode, errorText); }
    void stopUncertain(int errorCode, std::string_view errorText) override {
        qv::stopUncertain(st, errorCode, errorText, forms::kMayBeWritten);
    }
    Station& st;
};

// The station a form runs on, for its rules and bindings.
inline Station& stationOf(forms::Form& form) { return static_cast<StationForm&>(form.calls()).st; }

inline void runForm(Station& st, const forms::FormDecl& decl, data::RecordFile& file) {
    StationForm calls(st);
    forms::Form(decl, st.screen, file, st.Action, st.Message, calls).run();
}

}  // namespace qv
