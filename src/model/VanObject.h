#pragma once
// A meter: one source, one output and one input controller under a name and a group.
#include <memory>
#include <string>
#include <vector>

#include "model/InputContract.h"
#include "model/OutputContract.h"
#include "model/SourceBase.h"

namespace vantorel {

class TVanObject {
public:
    TVanObject() = default;
    // The source goes first, then the controller, then the output.
    ~TVanObject() {
        Source.reset();
        Controller.reset();
        Output.reset();
    }
    TVanObject(const TVanObject&) = delete;
    TVanObject& operator=(const TVanObject&) = delete;

    int Index = -1;  // N of its [Source N] section
    std::string Name;
    std::string Group;
    bool Locking = false;
    std::unique_ptr<TSourceBase> Source;
    std::unique_ptr<TOutputContract> Output;
    std::unique_ptr<TControllerContract> Controller;
};

using TMeterList = std::vector<std::unique_ptr<TVanObject>>;

}  // namespace vantorel
