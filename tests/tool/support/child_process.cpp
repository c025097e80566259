/*
 * Starts a program with its standard output and standard error on pipes, reads both to the end at
 * the same time, and then waits for its exit status. SetupToolPath builds the path of the tool
 * under test from the QEV_BIN_DIR macro fixed at compile time.
 */
#include "tool/support/child_process.h"

#include <iterator>
#include <thread>

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

namespace QevTest {
namespace {

std::string ReadAll(Poco::Pipe& pipe)
{
    Poco::PipeInputStream in(pipe);
    // Reads until the pipe reports end of stream, which is when every write end is closed.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extraEnv)
{
    Poco::Pipe outPipe;
    Poco::Pipe errPipe;
    Poco::Process::Env env(extraEnv.begin(), extraEnv.end());
    Poco::ProcessHandle handle = Poco::Process::launch(program, args, ".", nullptr, &outPipe, &errPipe, env);
    ProcessResult result;
    // Both streams are drained at once so that neither pipe can fill up and stall the child.
    std::thread errReader([&] { result.err = ReadAll(errPipe); });
    // Standard output is read on this thread while errReader drains standard error.
    result.out = ReadAll(outPipe);
    errReader.join();
    // The process is waited for only after both streams have ended, so the result holds all
    // output.
    result.exitStatus = handle.wait();
    return result;
}

std::string SetupToolPath()
{
    return std::string(QEV_BIN_DIR) + "/setuptool";
}

}  // namespace QevTest
