/*
 * Pins the TypeScript text generated for the validation outcome and its two enums. The comparisons
 * cover the whole declaration, so a variant that is renamed, reordered or added fails here and
 * shows that the front end's contract has changed.
 */
#include <gtest/gtest.h>

#include "core/validate/declared_types.hpp"
#include "declare/typescript.hpp"

namespace validate {
namespace {

std::string declaration_of(declare::TypeRegistry& registry, declare::TypeId id) {
  return declare::TypeDeclaration(registry, id).declaration(declare::ExportSettings{});
}

TEST(ValidationDeclarationTest, OutcomeKindsAndReasonsAsTheFrontEndReadsThem) {
  declare::TypeRegistry registry;
  // The two enums are declared below without a registration of their own: registering the outcome
  // has to bring in the types its fields use.
  registry.register_type<ValidationOutcome>();
  EXPECT_EQ(declaration_of(registry, typeid(ValidationOutcome)),
            "type ValidationOutcome = { \"status\": \"valid\" } | { \"status\": \"invalid\", kind: "
            "ValidationErrorKind, message: string, } | { \"status\": \"skipped\", reason: ValidationSkipReason, } | "
            "{ \"status\": \"busy\" };");
  EXPECT_EQ(declaration_of(registry, typeid(ValidationErrorKind)),
            "type ValidationErrorKind = \"fileMissing\" | \"fileRead\" | \"yamlSyntax\" | \"yamlMapping\" | "
            "\"scriptSyntax\" | \"scriptMissingMain\" | \"coreRejected\" | \"processTerminated\" | \"timeout\";");
  EXPECT_EQ(declaration_of(registry, typeid(ValidationSkipReason)),
            "type ValidationSkipReason = \"exiting\" | \"debounced\";");
  // The module path is part of the exported contract, just like the type's text.
  EXPECT_EQ(registry.find(typeid(ValidationOutcome))->module_path, "app_lib::core::validate");
}

}  // namespace
}  // namespace validate
