#pragma once
// A small picture that stands for a word of a sentence (the SteamVR logo in "Open [logo]
// SteamVR once"): the translation leaves a run of blanks for it, whose place differs by
// language, so the picture is placed from the wording itself rather than by language.
class QLabel;
class QWidget;

// Centres icon (a sibling of label) on the first run of three or more blanks of the label's
// first line; hides it when the wording leaves no such room there.
void placeInWordGap(QWidget* icon, const QLabel* label);
