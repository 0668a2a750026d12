#pragma once
// The program's entry after the process start: builds the application, runs its message
// loop and tears the objects down in order. Returns 0.
int WinMain();
