#pragma once
// Registration point of the inputs layer.

namespace vantorel {

class ClassRegistry;

// Registers the input classes in `registry` and installs the controller and link-input
// factories of meter assembly. `registry` must outlive every controller made.
void RegisterInputs(ClassRegistry& registry);

} // namespace vantorel
