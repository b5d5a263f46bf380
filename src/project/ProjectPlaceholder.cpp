namespace daderuz::project { void placeholder() {} }
