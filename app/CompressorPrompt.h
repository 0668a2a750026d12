#pragma once
// Installs the compressor dialog of the window: the conversion worker asks, the dialog is
// shown on the GUI thread, and the worker waits for the answer. In scripted mode nothing is
// installed and the AVI layer takes the choice from the environment; a value there that names
// no compressor fails the script at once, before anything runs.
void InstallCompressorPrompt();
