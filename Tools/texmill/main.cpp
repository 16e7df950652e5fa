int ProgramEntry(int argc, char** argv, char** envp);

int main(int argc, char** argv, char** envp)
{
    return ProgramEntry(argc, argv, envp);
}
