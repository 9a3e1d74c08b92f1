// The compiled module's node code asks for CommonJS's `require` and
// `__dirname`, which an ES module does not have; index.js passes them in.
var require = Module["nodeRequire"];
var __dirname = Module["nodeDirname"];
