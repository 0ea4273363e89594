// Builds the precompiled header every test suite shares (the target corvane_test_pch);
// nothing of its own.
