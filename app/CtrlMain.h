#pragma once
// The root of the program's own objects: owns the controller.
#include <memory>

#include "app/foMainCtrl.h"

class CtrlMain {
public:
    CtrlMain() : controller(std::make_unique<foMainCtrl>()) {}
    foMainCtrl* Controller() const { return controller.get(); }

private:
    std::unique_ptr<foMainCtrl> controller;
};
