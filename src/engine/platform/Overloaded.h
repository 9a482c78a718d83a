#pragma once

// One visitor from several lambdas, for std::visit over the variants that
// carry a pure core's actions.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Spelled out for clang before 17, which does not deduce aggregate arguments.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;
