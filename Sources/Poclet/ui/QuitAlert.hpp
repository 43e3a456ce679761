// The question asked when the user quits while a job runs: keep working, or
// stop the work (what it was making is removed, the originals stay) and quit.
#pragma once

class QWidget;

namespace QuitAlert {

enum class Answer { keepWorking, quit };

// Modal; "계속 작업" is the default and the Escape answer, so only a
// deliberate choice ends the work. Over `parent` when it is shown.
Answer ask(QWidget* parent = nullptr);

}  // namespace QuitAlert
